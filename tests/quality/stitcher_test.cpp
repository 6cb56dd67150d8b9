#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "quality/ImageQualityEvaluator/Stitcher.h"

namespace {

using ImageQuality::Stitcher;

// A seeded shelf drawn from boxes, labels and shelf edges, as a 1080 x 1920 RGBA photo.
cv::Mat drawnShelf() {
  cv::Mat photo(Stitcher::kPhotoHeight, Stitcher::kPhotoWidth, CV_8UC4, cv::Scalar(225, 225, 220, 255));
  cv::RNG rng(7);
  for (int shelf = 0; shelf < 6; ++shelf) {
    const int base = 300 + shelf * 300;
    cv::rectangle(photo, {0, base}, {1080, base + 24}, cv::Scalar(90, 90, 95, 255), cv::FILLED);
    for (int x = 10; x < 1060;) {
      const int w = rng.uniform(60, 160), h = rng.uniform(120, 260);
      const cv::Scalar colour(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255), 255);
      cv::rectangle(photo, {x, base - h}, {x + w, base}, colour, cv::FILLED);
      const cv::Scalar white(250, 250, 250, 255);
      cv::rectangle(photo, {x + 8, base - h + 30}, {x + w - 8, base - h + 70}, white, cv::FILLED);
      cv::putText(photo, std::to_string(rng.uniform(100, 999)), {x + 12, base - h + 62}, cv::FONT_HERSHEY_SIMPLEX, 1.0,
                  cv::Scalar(20, 20, 20, 255), 2);
      x += w + rng.uniform(4, 20);
    }
  }
  return photo;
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
    photo = GetParam() == "drawn" ? drawnShelf() : realShelf();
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

INSTANTIATE_TEST_SUITE_P(Photos, StitcherOnPhoto, ::testing::Values("drawn", "real"));

TEST(Stitcher, RefusesOtherImagesAndKeepsTheReference) {
  Stitcher stitcher;
  const cv::Mat photo = drawnShelf();
  std::vector<float> out = {1, 2};
  EXPECT_EQ(stitcher.stitch(photo, out), "");  // no reference yet
  EXPECT_TRUE(out.empty());

  ASSERT_EQ(stitcher.start(photo), "");
  for (const cv::Mat& bad : {cv::Mat(), cv::Mat(1920, 1080, CV_8UC3), cv::Mat(1080, 1920, CV_8UC4),
                             cv::Mat(1920, 1079, CV_8UC4)}) {
    EXPECT_EQ(stitcher.start(bad), "Stitcher::start(): invalid image");
    out = {1};
    EXPECT_EQ(stitcher.stitch(bad, out), "Stitcher::stitch(): invalid input");
    EXPECT_TRUE(out.empty());
  }
  ASSERT_EQ(stitcher.stitch(photo, out), "");
  EXPECT_FALSE(out.empty());  // the reference survived the refused starts
}

}  // namespace
