#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "quality/ImageQualityEvaluator/Drawing.h"
#include "quality/ImageQualityEvaluator/Evaluator.h"
#include "quality/ImageQualityEvaluator/ResultsList.h"
#include "quality/api/ImageQualityEvaluatorApi.h"
#include "quality_fixtures.h"

namespace {

using namespace quality_test;
using ImageQuality::Evaluator;

// A results list with the verdict slot, the given boxes (x1, y1, x2, y2) and segment angles.
std::vector<float> resultsOf(const std::vector<cv::Vec4f>& boxes, const std::vector<float>& angles) {
  std::vector<float> results = {0, static_cast<float>(boxes.size())};
  for (const cv::Vec4f& b : boxes) results.insert(results.end(), {0.9f, b[0], b[1], b[2], b[3]});
  results.push_back(static_cast<float>(angles.size()));
  for (float a : angles) results.insert(results.end(), {a, 0, 0, 1, 1});
  return results;
}

TEST(Evaluator, Verdicts) {
  const cv::Vec4f whole(0, 0, 1, 1);
  const struct {
    std::string name;
    std::vector<float> results;
    float angleThresh, ratioThresh;
    float verdict;
  } cases[] = {
      {"fine", resultsOf({whole}, {1, -2}), 20, 0.3f, 0},
      {"no boxes: foreground 0", resultsOf({}, {}), 20, 0.3f, 1},
      {"small union", resultsOf({{0.1f, 0.1f, 0.3f, 0.3f}, {0.2f, 0.2f, 0.5f, 0.4f}}, {}), 20, 0.3f, 1},
      {"union spans both boxes", resultsOf({{0, 0, 0.5f, 0.5f}, {0.5f, 0.5f, 1, 1}}, {}), 20, 0.9f, 0},
      {"foreground equal to the ratio", resultsOf({{0, 0, 0.5f, 0.6f}}, {}), 20, 0.3f, 0},
      {"all lines lean by 5", resultsOf({whole}, {5, 5}), 4, 0.3f, 2},
      {"-3 and +5: spread 8", resultsOf({whole}, {-3, 5}), 6, 0.3f, 2},
      {"measure equal to the threshold", resultsOf({whole}, {-3, 5}), 8, 0.3f, 0},
      {"no segments, threshold 0", resultsOf({whole}, {}), 0, 0.3f, 0},
      {"both fail: the angle wins", resultsOf({}, {45}), 20, 0.3f, 2},
      {"vertical lines", resultsOf({whole}, {-90, 90}), 89, 0.3f, 2},
  };
  for (const auto& c : cases) {
    std::vector<float> results = c.results;
    Evaluator::evaluate(results, c.angleThresh, c.ratioThresh);
    EXPECT_EQ(results[0], c.verdict) << c.name;
  }
}

TEST(ResultsList, ACountTheListCannotHoldReadsAsAnEmptyBlock) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const struct {
    std::string name;
    std::vector<float> results;
    std::size_t boxValues, segmentValues;
  } cases[] = {
      {"whole blocks", {0, 1, 0.9f, 0, 0, 1, 1, 1, 5, 0, 0, 1, 1}, 5, 5},
      {"verdict only", {-1}, 0, 0},
      {"box count longer than the list", {0, 2, 0.9f, 0, 0, 1, 1}, 0, 0},
      {"fractional count", {0, 0.5f, 0}, 0, 0},
      {"negative count", {0, -1, 0}, 0, 0},
      {"not a number", {0, std::numeric_limits<float>::quiet_NaN(), 0}, 0, 0},
      {"beyond any size", {0, 1e30f, 0}, 0, 0},
      {"infinite", {0, kInfinity, 0}, 0, 0},
      {"segment count beyond any size", {0, 0, 1e30f}, 0, 0},
  };
  for (const auto& c : cases) {
    const ImageQuality::ResultsBlocks blocks = ImageQuality::readResults(c.results);
    EXPECT_EQ(blocks.boxes.size(), c.boxValues) << c.name;
    EXPECT_EQ(blocks.segments.size(), c.segmentValues) << c.name;
  }
}

TEST(Evaluator, DrawsBoxesAndSegmentsAtTruncatedPositions) {
  cv::Mat photo(100, 200, CV_8UC4, cv::Scalar::all(0));
  // Box from (50.98 -> 50, 20) to (150, 40); segment from (0, 70) to (200, 70).
  const std::vector<float> results = {0, 1, 0.9f, 0.2549f, 0.2f, 0.75f, 0.4f, 1, 0, 0, 0.7f, 1, 0.7f};
  ImageQuality::drawResults(photo, results);

  const auto pixel = [&](int x, int y) { return photo.at<cv::Vec4b>(y, x); };
  const cv::Vec4b green(0, 255, 0, 255), red(255, 0, 0, 255), none(0, 0, 0, 0);
  // OpenCV draws a LINE_8 stroke of thickness t as t + 2 pixels across.
  for (int x = 48; x <= 52; ++x) EXPECT_EQ(pixel(x, 30), green) << x;  // thickness 3 around x = 50
  EXPECT_EQ(pixel(47, 30), none);
  EXPECT_EQ(pixel(53, 30), none);  // 50.98 was truncated, not rounded
  EXPECT_EQ(pixel(100, 20), green);
  EXPECT_EQ(pixel(100, 40), green);
  EXPECT_EQ(pixel(100, 30), none);  // rectangles are not filled
  for (int y = 67; y <= 73; ++y) EXPECT_EQ(pixel(100, y), red) << y;  // thickness 5 around y = 70
  EXPECT_EQ(pixel(100, 66), none);
  EXPECT_EQ(pixel(100, 74), none);

  cv::Mat untouched(10, 10, CV_8UC4, cv::Scalar::all(0));
  ImageQuality::drawResults(untouched, {-1});  // a failed run leaves only the verdict
  EXPECT_EQ(cv::countNonZero(untouched.reshape(1)), 0);
}

// The detector sees a constant box over the middle half of a 2:1 photo (foreground 0.5).
std::string halfBoxDetector() {
  DetectorOutput p3(8, 8), p4(4, 4), p5(2, 2);
  p5.set(0, 0, 0, {logit(0.75f), logit(0.75f), 0, 0, logit(0.99f), logit(0.99f)});
  return detectorModel("api_detector.onnx", 64, 64, {p3, p4, p5});
}

// One scenario: the two models are process-wide, so the steps build on each other in order.
TEST(ImageQualityEvaluatorApi, Lifecycle) {
  const cv::Mat blank(256, 512, CV_8UC4, cv::Scalar(0, 0, 0, 255));
  cv::Mat leaning = blank.clone();
  cv::line(leaning, {170, 178}, {342, 78}, cv::Scalar(255, 0, 0, 255), 3);  // rises 30 degrees
  const std::string detector = halfBoxDetector();
  const std::string lines = lineModel("api_lines.onnx", 128);
  const std::string config = writeFile("api.json", detectorConfig());
  const std::string badConfig =
      writeFile("api_bad.json", R"({"iou_thresh": 1.5, "iof_thresh": 0.5, "conf_thresh": 0.5})");

  const auto evaluateToInt = [](const cv::Mat& photo, int angle, float ratio, std::string& printed) {
    ::testing::internal::CaptureStdout();
    const int verdict = ImageQualityEvaluatorApi::evaluateToInt(photo, angle, ratio);
    printed = ::testing::internal::GetCapturedStdout();
    return verdict;
  };
  std::string printed;

  // Never initialised: no model to run.
  EXPECT_EQ(evaluateToInt(blank, 20, 0.3f, printed), -1);
  EXPECT_EQ(printed, "ImageQuality: Failed to run YOLO: BaseModel::infer(): no model loaded");

  // Simulation: one box over the photo, one horizontal segment through its middle.
  EXPECT_EQ(ImageQualityEvaluatorApi::initModel("", "", ""), "");
  EXPECT_EQ(evaluateToInt(blank, 0, 1.0f, printed), 0);
  EXPECT_EQ(printed, "");
  const cv::Mat drawn = ImageQualityEvaluatorApi::evaluate(blank);
  EXPECT_EQ(drawn.at<cv::Vec4b>(128, 256), cv::Vec4b(255, 0, 0, 255));
  EXPECT_EQ(drawn.at<cv::Vec4b>(64, 1), cv::Vec4b(0, 255, 0, 255));
  EXPECT_EQ(blank.at<cv::Vec4b>(128, 256), cv::Vec4b(0, 0, 0, 255));

  // A bad detector configuration stops before the line model.
  EXPECT_EQ(ImageQualityEvaluatorApi::initModel(detector, badConfig, lines),
            "YOLOv5::loadConfig(): invalid IoU thresh 1.500000");
  EXPECT_EQ(evaluateToInt(blank, 20, 0.3f, printed), -1);
  EXPECT_EQ(printed, "ImageQuality: Failed to run YOLO: BaseModel::infer(): no model loaded");

  // The detector loads; the line model fails (had the bad step above loaded it, it would stay loaded).
  EXPECT_EQ(ImageQualityEvaluatorApi::initModel(detector, config, "/nonexistent/unet.onnx"),
            "Unet::loadModel(): createFromFile() failed");
  EXPECT_EQ(evaluateToInt(blank, 20, 0.3f, printed), -1);
  EXPECT_EQ(printed, "ImageQuality: Failed to run U-Net: BaseModel::infer(): no model loaded");

  // Both models run: the verdict follows the thresholds.
  EXPECT_EQ(ImageQualityEvaluatorApi::initModel(detector, config, lines), "");
  EXPECT_EQ(evaluateToInt(leaning, 20, 0.3f, printed), 2);
  EXPECT_EQ(evaluateToInt(leaning, 45, 0.3f, printed), 0);
  EXPECT_EQ(evaluateToInt(leaning, 45, 0.6f, printed), 1);
  EXPECT_EQ(evaluateToInt(blank, 0, 0.3f, printed), 0);
  EXPECT_EQ(evaluateToInt(cv::Mat(256, 512, CV_8UC3), 20, 0.3f, printed), -1);
  EXPECT_EQ(printed, "ImageQuality: Failed to run YOLO: YOLOv5::preprocess(): invalid input");
}

}  // namespace
