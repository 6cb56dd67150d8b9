#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "quality/ImageQualityEvaluator/Stitcher.h"
#include "shelfsim/scene.h"

namespace {

using ImageQuality::Stitcher;

// A 600 x 1067 mm stretch of a simulated shelf, photographed upright as 1080 x 1920 RGBA. The
// estimator works on a quarter-size copy, so a coarse scene texture (0.6 pixels per mm) is enough.
cv::Mat simulatedShelf() {
  const shelfsim::Scene scene = shelfsim::Scene::shelf(7, {650.0, 1100.0, 0.6});
  const double pixelsPerMm = 1.8;
  const cv::Matx33d frameFromScene(pixelsPerMm, 0, -20 * pixelsPerMm, 0, pixelsPerMm, -10 * pixelsPerMm, 0, 0, 1);
  const cv::Mat bgr = scene.render(frameFromScene, {Stitcher::kPhotoWidth, Stitcher::kPhotoHeight});
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  return rgba;
}

// A real shelf photograph turned upright and scaled to 1080 x 1920; empty when the data is absent.
cv::Mat realShelf() {
  const std::filesystem::path folder =
      std::filesystem::path(VANTELLE_SHARED_DATA_DIR) / "real" / "shelf_refills_robot_run1_detergent_bottles";
  if (!std::filesystem::is_directory(folder)) return {};
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().string().ends_with("_rgb.png")) {
      cv::Mat bgr = cv::imread(entry.path().string(), cv::IMREAD_COLOR);
      if (bgr.empty()) return {};
      cv::Mat upright, scaled, rgba;
      cv::rotate(bgr, upright, cv::ROTATE_90_CLOCKWISE);
      cv::resize(upright, scaled, {Stitcher::kPhotoWidth, Stitcher::kPhotoHeight}, 0, 0, cv::INTER_AREA);
      cv::cvtColor(scaled, rgba, cv::COLOR_BGR2RGBA);
      return rgba;
    }
  }
  return {};
}

cv::Mat rotated(const cv::Mat& photo, double degrees) {
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(photo.cols / 2.0f, photo.rows / 2.0f), degrees, 1.0);
  cv::Mat out;
  cv::warpAffine(photo, out, m, photo.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return out;
}

class StitcherOnPhoto : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    photo = GetParam() == "simulated" ? simulatedShelf() : realShelf();
    if (photo.empty()) GTEST_SKIP() << "no real shelf photographs in " << VANTELLE_SHARED_DATA_DIR;
    ASSERT_EQ(stitcher.start(photo), "");
  }
  cv::Mat photo;
  Stitcher stitcher;
};

TEST_P(StitcherOnPhoto, SamePhotoGivesIdentityWithEveryInlierPair) {
  std::vector<float> out;
  ASSERT_EQ(stitcher.stitch(photo, out), "");
  ASSERT_GT(out.size(), 4u + 4 * 10);
  ASSERT_EQ((out.size() - 4) % 4, 0u);
  EXPECT_NEAR(out[0], 1.0f, 1e-3f);
  EXPECT_NEAR(out[1], 0.0f, 1e-2f);
  EXPECT_NEAR(out[2], 0.0f, 1e-3f);
  EXPECT_NEAR(out[3], 0.0f, 1e-3f);
  for (std::size_t i = 4; i < out.size(); i += 4) {
    EXPECT_FLOAT_EQ(out[i], out[i + 2]);
    EXPECT_FLOAT_EQ(out[i + 1], out[i + 3]);
  }
}

TEST_P(StitcherOnPhoto, RecoversTheAngleOfARotatedCopy) {
  // Content turned by OpenCV's positive (counter-clockwise) angle maps back with the same angle.
  for (double degrees : {5.0, -7.0}) {
    std::vector<float> out;
    ASSERT_EQ(stitcher.stitch(rotated(photo, degrees), out), "");
    ASSERT_GE(out.size(), 4u) << degrees;
    EXPECT_NEAR(out[1], degrees, 0.5) << degrees;
    EXPECT_NEAR(out[0], 1.0, 0.02) << degrees;
  }
}

INSTANTIATE_TEST_SUITE_P(Photos, StitcherOnPhoto, ::testing::Values("simulated", "real"));

TEST(Stitcher, RefusesOtherImagesAndDropsTheReference) {
  Stitcher stitcher;
  const cv::Mat photo = simulatedShelf();
  std::vector<float> out = {1, 2};
  EXPECT_EQ(stitcher.stitch(photo, out), "");  // no reference yet
  EXPECT_TRUE(out.empty());

  for (const cv::Mat& bad : {cv::Mat(), cv::Mat(1920, 1080, CV_8UC3), cv::Mat(1080, 1920, CV_8UC4),
                             cv::Mat(1920, 1079, CV_8UC4)}) {
    ASSERT_EQ(stitcher.start(photo), "");
    ASSERT_EQ(stitcher.stitch(photo, out), "");
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(stitcher.start(bad), "Stitcher::start(): invalid image");
    out = {1};
    EXPECT_EQ(stitcher.stitch(bad, out), "Stitcher::stitch(): invalid input");
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(stitcher.stitch(photo, out), "");
    EXPECT_TRUE(out.empty()) << "a refused start leaves no reference";
  }
}

}  // namespace
