// halfGray must give what cv::resize and cv::cvtColor give, pixel for pixel: every live frame's
// corners and flow start from that gray image.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "photo/cpp/HalfGray.h"

namespace {

cv::Mat openCvHalfGray(const cv::Mat& frame) {
  cv::Mat half, gray;
  cv::resize(frame, half, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR_EXACT);
  cv::cvtColor(half, gray, cv::COLOR_BGR2GRAY);
  return gray;
}

// Every colour, as 2 x 2 blocks of one colour: the channels' weights and their rounding.
TEST(HalfGray, EveryColourAsOpenCvWeighsIt) {
  constexpr int kColours = 1 << 24, kSide = 2048, kPerImage = kSide * kSide / 4;
  for (int first = 0; first < kColours; first += kPerImage) {
    cv::Mat frame(kSide / 2, kSide * 2, CV_8UC3);
    for (int i = 0; i < kPerImage; ++i) {
      const int colour = first + i;
      const cv::Vec3b c(static_cast<uchar>(colour), static_cast<uchar>(colour >> 8), static_cast<uchar>(colour >> 16));
      const int y = 2 * (i / kSide), x = 2 * (i % kSide);
      frame.at<cv::Vec3b>(y, x) = frame.at<cv::Vec3b>(y, x + 1) = frame.at<cv::Vec3b>(y + 1, x) =
          frame.at<cv::Vec3b>(y + 1, x + 1) = c;
    }
    ASSERT_EQ(cv::countNonZero(IMS::halfGray(frame) != openCvHalfGray(frame)), 0) << "colours from " << first;
  }
}

// Blocks of four different pixels, on the live frame's size and on others (a width whose last
// pixels take the one-at-a-time path, a strip): the averaging and its rounding.
TEST(HalfGray, NoiseAsOpenCvHalvesIt) {
  cv::RNG rng(11);
  for (const cv::Size size : {cv::Size(360, 640), cv::Size(362, 6), cv::Size(2, 2), cv::Size(46, 900)}) {
    for (int i = 0; i < 20; ++i) {
      cv::Mat frame(size, CV_8UC3);
      rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
      ASSERT_EQ(cv::countNonZero(IMS::halfGray(frame) != openCvHalfGray(frame)), 0) << size << " #" << i;
    }
  }
}

}  // namespace
