#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "quality/ImageQualityEvaluator/ResultsList.h"
#include "quality/ImageQualityEvaluator/Unet.h"
#include "quality_fixtures.h"

namespace {

using namespace quality_test;
using ImageQuality::Unet;

TEST(Unet, SegmentAngleInThePhotosProportions) {
  const struct {
    cv::Vec4i segment;
    int photoWidth;
    float angle;
  } cases[] = {
      {{0, 10, 100, 10}, 100, 0.0f},
      {{100, 10, 0, 10}, 100, 0.0f},
      {{10, 0, 10, 100}, 100, -90.0f},  // first end upper
      {{10, 100, 10, 0}, 100, 90.0f},   // first end lower
      {{0, 100, 100, 0}, 100, -45.0f},  // rising to the right
      {{100, 0, 0, 100}, 100, -45.0f},
      {{0, 0, 100, 100}, 100, 45.0f},   // falling to the right
      {{0, 100, 100, 0}, 200, static_cast<float>(-std::atan(0.5) * 180 / CV_PI)},  // photo twice as wide as the mask
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(ImageQuality::segmentAngle(c.segment, 100, 100, c.photoWidth, 100), c.angle, 1e-4f) << c.segment;
  }
}

// An 800 x 400 black photo with one red line of half length 150 through its centre, at `angle`
// degrees (0 horizontal, positive falling to the right).
cv::Mat photoWithLine(float angle) {
  cv::Mat photo(400, 800, CV_8UC4, cv::Scalar(0, 0, 0, 255));
  const float r = angle * static_cast<float>(CV_PI) / 180;
  const cv::Point2f centre(400, 200), along(150 * std::cos(r), 150 * std::sin(r));
  cv::line(photo, centre - along, centre + along, cv::Scalar(255, 0, 0, 255), 3, cv::LINE_8);
  return photo;
}

TEST(Unet, FindsLinesDrawnAtKnownAngles) {
  Unet unet;
  ASSERT_EQ(unet.init(lineModel("lines.onnx", 256), ""), "");
  for (float angle : {0.0f, 30.0f, -30.0f, 60.0f, -75.0f, 90.0f}) {
    SCOPED_TRACE(angle);
    std::vector<float> results = {0, 0};  // the verdict and an empty detector block come first
    ASSERT_EQ(unet.infer(photoWithLine(angle), results), "");
    const ImageQuality::ResultsBlocks blocks = ImageQuality::readResults(results);
    ASSERT_FALSE(blocks.segments.empty());
    for (std::size_t i = 0; i < blocks.segments.size(); i += ImageQuality::kValuesPerEntry) {
      const float found = blocks.segments[i];
      EXPECT_NEAR(angle == 90.0f ? std::fabs(found) : found, angle, 2.0f);
      // Both ends lie on the drawn line (in photo pixels).
      const float r = angle * static_cast<float>(CV_PI) / 180;
      for (int end = 0; end < 2; ++end) {
        const float x = blocks.segments[i + 1 + 2 * end] * 800 - 400;
        const float y = blocks.segments[i + 2 + 2 * end] * 400 - 200;
        EXPECT_LT(std::fabs(-x * std::sin(r) + y * std::cos(r)), 6.0f);
      }
    }
  }
}

TEST(Unet, ShortLinesAndBlankPhotosGiveNoSegments) {
  Unet unet;
  ASSERT_EQ(unet.init(lineModel("short_lines.onnx", 256), ""), "");
  cv::Mat shortLine(400, 800, CV_8UC4, cv::Scalar::all(0));
  // 90 photo pixels across become 29 mask pixels, under a quarter of the 256-pixel mask side.
  cv::line(shortLine, {100, 100}, {190, 100}, cv::Scalar(255, 0, 0, 255), 3);
  for (const cv::Mat& photo : {cv::Mat(400, 800, CV_8UC4, cv::Scalar::all(0)), shortLine}) {
    std::vector<float> results;
    ASSERT_EQ(unet.infer(photo, results), "");
    EXPECT_EQ(results, std::vector<float>{0});
  }
  std::vector<float> results;
  EXPECT_EQ(unet.infer(cv::Mat(4, 4, CV_8UC3), results), "Unet::preprocess(): invalid input");
}

}  // namespace
