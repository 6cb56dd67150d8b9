// warpAnchor must give what cv::warpPerspective gives, pixel for pixel: every live registration
// follows its corners into that warp, so a single grey level more or less can move a corner.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "photo/cpp/AnchorWarp.h"

namespace {

// A motion of the view, by what it does to the anchor.
struct Motion {
  std::string name;
  cv::Matx33d dst_from_src;
};

// Steps of a walk (a fraction of a pixel, a stride, a third of the view, beyond the view), turns,
// scales, perspective of a turned phone, and a perspective strong enough to put the horizon inside
// the view (points beyond it divide by zero or change sign).
std::vector<Motion> motions() {
  return {
      {"still", cv::Matx33d::eye()},
      {"a fraction of a pixel", {1, 0, 0.37, 0, 1, -0.21, 0, 0, 1}},
      {"a stride", {1.004, 0.003, -23.6, -0.002, 0.997, 1.8, 1e-5, -2e-5, 1}},
      {"a third of the view", {0.99, 0.01, -61.3, 0.004, 1.01, 3.3, 2e-5, 1e-5, 1}},
      {"beyond the view", {1, 0, -412.5, 0, 1, 977.25, 0, 0, 1}},
      {"turned", {0.985, -0.17, 30.2, 0.17, 0.985, -12.7, 0, 0, 1}},
      {"closer", {1.18, 0, -16.4, 0, 1.18, -28.9, 0, 0, 1}},
      {"farther", {0.83, 0.02, 14.1, -0.02, 0.83, 27.5, 0, 0, 1}},
      {"phone turned", {1.02, 0.05, -9.5, 0.01, 1.06, -4.2, 3e-4, 4e-4, 1}},
      {"horizon in view", {1, 0, 0, 0, 1, 0, 0.004, -0.009, 1}},
  };
}

TEST(AnchorWarp, SameAsOpenCv) {
  // The tracker's frame, odd sizes (a last block narrower than the rest), a view lower than a block.
  for (const cv::Size size : {cv::Size(180, 320), cv::Size(125, 217), cv::Size(180, 1401), cv::Size(7, 5)}) {
    cv::Mat src(size, CV_8U);
    cv::randu(src, 0, 256);
    cv::GaussianBlur(src, src, cv::Size(3, 3), 0.8);
    for (const Motion& m : motions()) {
      // Into the source's size and into another, as a warp of one frame's anchor into the next.
      for (const cv::Size into : {size, cv::Size(size.width + 3, size.height - 2)}) {
        cv::Mat expected, found;
        cv::warpPerspective(src, expected, cv::Mat(m.dst_from_src), into, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        IMS::warpAnchor(src, found, m.dst_from_src, into);
        ASSERT_EQ(found.size(), expected.size()) << m.name;
        EXPECT_EQ(cv::countNonZero(found != expected), 0) << m.name << " at " << size << " into " << into;
      }
    }
  }
}

// Random motions about the walk's: a seed's motions all give OpenCV's pixels.
TEST(AnchorWarp, SameAsOpenCvOnRandomMotions) {
  cv::Mat src(320, 180, CV_8U);
  cv::randu(src, 0, 256);
  for (const uint64_t seed : {1u, 2u, 3u}) {
    cv::RNG rng(seed);
    for (int i = 0; i < 200; ++i) {
      const double s = 0.02 * static_cast<double>(seed * seed);
      const cv::Matx33d dst_from_src(1 + rng.uniform(-s, s), rng.uniform(-s, s), rng.uniform(-150.0, 150.0),
                                     rng.uniform(-s, s), 1 + rng.uniform(-s, s), rng.uniform(-150.0, 150.0),
                                     rng.uniform(-1e-3, 1e-3), rng.uniform(-1e-3, 1e-3), 1);
      cv::Mat expected, found;
      cv::warpPerspective(src, expected, cv::Mat(dst_from_src), src.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      IMS::warpAnchor(src, found, dst_from_src, src.size());
      ASSERT_EQ(cv::countNonZero(found != expected), 0) << "seed " << seed << ", motion " << i;
    }
  }
}

}  // namespace
