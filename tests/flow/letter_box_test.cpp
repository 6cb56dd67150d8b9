#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "flow/src/cvml/letter_box.h"

namespace {

// Largest channel difference between `image` (inside `mask`) and `colour`.
double maxDifference(const cv::Mat& image, cv::Scalar colour, const cv::Mat& mask = cv::Mat()) {
  return cv::norm(image, cv::Mat(image.size(), image.type(), colour), cv::NORM_INF, mask);
}

TEST(LetterBox, ScaleAndBorders) {
  const struct {
    int cols, rows;
    bool scale_up;
    float r;
    float pad_w, pad_h;
    int left, right, top, bottom;
  } cases[] = {
      {720, 1280, true, 0.25f, 140, 0, 70, 70, 0, 0},
      {640, 481, true, 0.5f, 0, 79, 0, 0, 39, 40},  // 240.5 rows round up
      {320, 320, true, 1.0f, 0, 0, 0, 0, 0, 0},
      {160, 100, true, 2.0f, 0, 120, 0, 0, 60, 60},
      {160, 101, false, 1.0f, 160, 219, 80, 80, 109, 110},
  };
  for (const auto& c : cases) {
    cv::Mat image(c.rows, c.cols, CV_8UC3, cv::Scalar(10, 20, 30));
    std::vector<float> ratio, pad;
    cv::Size size(320, 320);
    cvml::letter_box(ratio, pad, image, size, 117, false, c.scale_up);
    SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
    ASSERT_EQ(image.size(), cv::Size(320, 320));
    EXPECT_EQ(ratio, (std::vector<float>{c.r, c.r}));
    EXPECT_EQ(pad, (std::vector<float>{c.pad_w, c.pad_h}));
    // The content sits between the borders; the borders hold the border value.
    const cv::Rect content(c.left, c.top, 320 - c.left - c.right, 320 - c.top - c.bottom);
    EXPECT_EQ(maxDifference(image(content), cv::Scalar(10, 20, 30)), 0.0);
    cv::Mat border_mask(320, 320, CV_8U, cv::Scalar(255));
    border_mask(content).setTo(0);
    if (cv::countNonZero(border_mask) > 0) {
      EXPECT_EQ(maxDifference(image, cv::Scalar::all(117), border_mask), 0.0);
    }
  }
}

TEST(LetterBox, StretchFillsTheTarget) {
  cv::Mat image(100, 50, CV_8UC3, cv::Scalar::all(5));
  std::vector<float> ratio, pad;
  cv::Size size(320, 320);
  cvml::letter_box(ratio, pad, image, size, 117, true, false);
  EXPECT_EQ(image.size(), cv::Size(320, 320));
  EXPECT_EQ(pad, (std::vector<float>{0, 0}));
  EXPECT_EQ(ratio, (std::vector<float>{3.2f, 3.2f}));  // uncapped although scale_up is false
  EXPECT_EQ(maxDifference(image, cv::Scalar::all(5)), 0.0);
}

TEST(LetterBox, EmptyImageThrows) {
  cv::Mat image;
  std::vector<float> ratio, pad;
  cv::Size size(320, 320);
  EXPECT_THROW(cvml::letter_box(ratio, pad, image, size, 117, false, true), cv::Exception);
}

}  // namespace
