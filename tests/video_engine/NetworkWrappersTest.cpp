#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "nn/testing/model_builder.h"
#include "video/cpp/src/SOLOv2.h"
#include "video/cpp/src/StitchError.h"
#include "video/cpp/src/SuperPoint.h"
#include "video/cpp/src/Unet.h"
#include "video/cpp/src/YOLOv5.h"

namespace Retail {
namespace {

using nn::testing::ModelBuilder;

std::string save(const ModelBuilder& builder, const std::string& name) {
  const std::string path = ::testing::TempDir() + "video_" + name + ".onnx";
  builder.save(path);
  return path;
}

std::string detector(const std::vector<float>& rows) {
  ModelBuilder builder;
  const std::vector<std::int64_t> shape{1, static_cast<std::int64_t>(rows.size() / 6), 6};
  builder.input("images", {1, 3, 32, 32}).constantOutput("images", "output", shape, rows).output("output", shape);
  return save(builder, "yolo");
}

std::string lineModel() {
  ModelBuilder builder;
  builder.input("images", {1, 3, 64, 64})
      .weights("red", {1, 3, 1, 1}, {255.0f, 0.0f, 0.0f})
      .node("Conv", {"images", "red"}, {"features"}, {{"kernel_shape", std::vector<std::int64_t>{1, 1}}})
      .output("features", {1, 1, 64, 64});
  return save(builder, "unet");
}

TEST(NetworkWrappers, LoadingAndRunningCodes) {
  Unet unet;
  const cv::Mat image(64, 64, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(unet.infer(image.data, 64, 64), MODEL_NOT_LOADED);
  EXPECT_EQ(unet.init(::testing::TempDir() + "video_missing.onnx", ""), INVALID_MODEL);
  EXPECT_FALSE(unet.isLoaded());

  ModelBuilder wrongOutput;  // "features" must have the input's height and width
  wrongOutput.input("images", {1, 3, 64, 64})
      .constantOutput("images", "features", {1, 1, 32, 32}, std::vector<float>(32 * 32, 0.0f))
      .output("features", {1, 1, 32, 32});
  EXPECT_EQ(unet.init(save(wrongOutput, "unet_wrong"), ""), INVALID_MODEL);

  ModelBuilder dangling;  // reads a tensor nothing produces, which crashes OpenCV's importer
  dangling.input("images", {1, 3, 64, 64}).node("ArgMax", {"missing"}, {"features"}).output("features", {1, 64, 64});
  EXPECT_EQ(unet.init(save(dangling, "unet_dangling"), ""), INVALID_MODEL);

  ModelBuilder failing;  // declares four boxes and produces two, which only a run shows
  failing.input("images", {1, 3, 8, 8})
      .constantOutput("images", "output", {1, 2, 6}, std::vector<float>(12, 0.0f))
      .output("output", {1, 4, 6});
  YOLOv5 yolo;
  ASSERT_EQ(yolo.init(save(failing, "yolo_failing"), ""), OK);
  const cv::Mat small(8, 8, CV_8UC3, cv::Scalar::all(1));
  EXPECT_EQ(yolo.infer(small.data, 8, 8), INFERENCE_FAILED);

  ASSERT_EQ(unet.init(lineModel(), ""), OK);
  EXPECT_TRUE(unet.isLoaded());
  EXPECT_THROW(unet.infer(nullptr, 64, 64), cv::Exception);
  EXPECT_THROW(unet.infer(image.data, 0, 64), cv::Exception);
  unet.free();
  EXPECT_EQ(unet.infer(image.data, 64, 64), MODEL_NOT_LOADED);
}

TEST(NetworkWrappers, DetectorKeepsClippedBoxesAndSuppressesOverlaps) {
  YOLOv5 yolo;
  ASSERT_EQ(yolo.init(detector({
                          16, 16, 10, 10, 0.8f, 0,  // kept second
                          17, 16, 10, 10, 0.9f, 0,  // strongest
                          4, 4, 20, 20, 0.7f, 0,    // clipped to (0, 0)-(14, 14)
                          20, 20, 8, 8, 0.1f, 0,    // below the confidence threshold
                          40, 40, 8, 8, 0.9f, 0,    // outside the input: empty once clipped
                      }),
                      ""),
            OK);
  const cv::Mat image(48, 64, CV_8UC3, cv::Scalar::all(7));
  ASSERT_EQ(yolo.infer(image.data, 64, 48), OK);
  std::vector<Object> objects(5);
  ASSERT_EQ(yolo.getObjects(objects), 2);
  EXPECT_FLOAT_EQ(objects[0].score, 0.9f);
  EXPECT_FLOAT_EQ(objects[0].x, 17.0f / 32);
  EXPECT_FLOAT_EQ(objects[0].w, 10.0f / 32);
  EXPECT_FLOAT_EQ(objects[1].score, 0.7f);
  EXPECT_FLOAT_EQ(objects[1].x, 7.0f / 32);
  EXPECT_FLOAT_EQ(objects[1].h, 14.0f / 32);
}

TEST(NetworkWrappers, LineModelFindsTheDrawnSegment) {
  Unet unet;
  ASSERT_EQ(unet.init(lineModel(), ""), OK);
  cv::Mat image(128, 128, CV_8UC3, cv::Scalar::all(0));  // stretched onto the 64 x 64 input
  cv::line(image, {16, 64}, {112, 64}, cv::Scalar(0, 0, 255), 3);
  ASSERT_EQ(unet.infer(image.data, 128, 128), OK);
  std::vector<cv::Vec4d> lines;
  ASSERT_GE(unet.getLines(lines), 1);
  const cv::Vec4d& s = lines.front();
  EXPECT_NEAR(s[1], 0.5, 0.05);
  EXPECT_NEAR(s[3], 0.5, 0.05);
  EXPECT_GT(std::abs(s[2] - s[0]), 0.5);
}

TEST(NetworkWrappers, KeypointsAreSuppressedAroundStrongerOnes) {
  std::vector<float> descriptors(16 * 16 * 256);
  for (std::size_t i = 0; i < descriptors.size(); ++i) descriptors[i] = static_cast<float>(i / 256);  // cell number
  ModelBuilder builder;
  builder.input("image", {1, 1, 16, 16})
      .integers("scores_shape", {1, 16, 16})
      .node("Reshape", {"image", "scores_shape"}, {"keypoints"})
      .constantOutput("image", "descriptors", {1, 16, 16, 256}, descriptors)
      .output("keypoints", {1, 16, 16})
      .output("descriptors", {1, 16, 16, 256});
  SuperPoint superPoint;
  ASSERT_EQ(superPoint.init(save(builder, "superpoint"), ""), OK);

  cv::Mat image(16, 16, CV_8UC1, cv::Scalar(0));
  image.at<uchar>(5, 5) = 255;
  image.at<uchar>(5, 6) = 200;    // beside a stronger point
  image.at<uchar>(10, 10) = 128;
  image.at<uchar>(1, 1) = 255;    // inside the border
  ASSERT_EQ(superPoint.infer(image.data, 16, 16), OK);

  std::vector<cv::Point2f> points;
  points.reserve(8);
  cv::Mat rows(8, 256, CV_32F);
  ASSERT_EQ(superPoint.getPoints(points, rows, 32, 32, 8, 2), 2);
  EXPECT_EQ(points[0], cv::Point2f(10, 10));  // (5, 5) on a 32 x 32 image
  EXPECT_EQ(points[1], cv::Point2f(20, 20));
  EXPECT_EQ(rows.at<float>(0, 0), 5 * 16 + 5);
  EXPECT_EQ(rows.at<float>(1, 255), 10 * 16 + 10);

  cv::Mat oneRow(1, 256, CV_32F);
  EXPECT_EQ(superPoint.getPoints(points, oneRow, 32, 32, 1, 2), 1);
  EXPECT_EQ(points[0], cv::Point2f(10, 10));
  std::vector<cv::Point2f> noRoom;
  EXPECT_THROW(superPoint.getPoints(noRoom, rows, 32, 32, 8, 2), cv::Exception);
  cv::Mat wrongSize(4, 256, CV_32F);
  EXPECT_THROW(superPoint.getPoints(points, wrongSize, 32, 32, 8, 2), cv::Exception);
}

TEST(NetworkWrappers, RowSegmenterKeepsDistinctInstances) {
  // Two feature channels: +10 over rows 1-3 (channel 0) or rows 5-6 (channel 1), -10 elsewhere.
  std::vector<float> features(8 * 8 * 2);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x <= 6;
      features[(y * 8 + x) * 2 + 0] = inside && y >= 1 && y <= 3 ? 10.0f : -10.0f;
      features[(y * 8 + x) * 2 + 1] = inside && y >= 5 && y <= 6 ? 10.0f : -10.0f;
    }
  }
  ModelBuilder builder;
  builder.input("input", {1, 3, 8, 8})
      .constantOutput("input", "cate_pred", {1, 4, 2}, {0.9f, 0.2f, 0.1f, 0.8f, 0.6f, 0.0f, 0.05f, 0.05f})
      .constantOutput("input", "kernel_pred", {1, 4, 2}, {1, 0, 0, 1, 1, 0, 0, 1})
      .constantOutput("input", "seg_pred", {1, 8, 8, 2}, features)
      .output("cate_pred", {1, 4, 2})
      .output("kernel_pred", {1, 4, 2})
      .output("seg_pred", {1, 8, 8, 2});
  SOLOv2 solo;
  ASSERT_EQ(solo.init(save(builder, "solo"), ""), OK);
  const cv::Mat image(16, 16, CV_8UC3, cv::Scalar::all(3));
  ASSERT_EQ(solo.infer(image.data, 16, 16), OK);
  std::vector<Polygon> rows;
  ASSERT_EQ(solo.getRows(rows, 16, 16), 2);  // cell 2 repeats cell 0's row; cell 3 scores too low
  EXPECT_EQ(rows[0].index, 0);
  EXPECT_FLOAT_EQ(rows[0].score, 0.9f);
  EXPECT_DOUBLE_EQ(rows[0].area, 5 * 2);
  EXPECT_EQ(rows[1].index, 1);
  EXPECT_DOUBLE_EQ(rows[1].area, 5 * 1);
  const cv::Rect box = cv::boundingRect(rows[0].scaledPoints);
  EXPECT_EQ(box, cv::Rect(2, 2, 11, 5));  // mask corners (1, 1)-(6, 3) doubled
}

}  // namespace
}  // namespace Retail
