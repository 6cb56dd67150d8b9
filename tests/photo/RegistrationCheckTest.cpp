#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "photo/cpp/RegistrationCheck.h"

namespace {

using IMS::plausibleMotion;
using IMS::supports;

const cv::Size2f kView(180, 320);

cv::Mat homography(double h00, double h01, double h10, double h11, double h20 = 0, double h21 = 0) {
  return (cv::Mat_<double>(3, 3) << h00, h01, 40, h10, h11, -25, h20, h21, 1);
}

TEST(PlausibleMotion, WhatAPhoneCanDoBetweenTwoViews) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // The view's corners bent into a dart: its third corner pulled inside.
  const std::vector<cv::Point2f> view = {{0, 0}, {179, 0}, {179, 319}, {0, 319}};
  const cv::Mat dart = cv::getPerspectiveTransform(view, std::vector<cv::Point2f>{{0, 0}, {179, 0}, {60, 100}, {0, 319}});
  struct Case {
    std::string name;
    cv::Mat H;
    bool strict, loose;
  };
  const Case cases[] = {
      {"a shift", homography(1, 0, 0, 1), true, true},
      {"a step back", homography(0.86, 0, 0, 0.86), true, true},
      {"further back", homography(0.8, 0, 0, 0.8), false, true},
      {"much further back", homography(0.69, 0, 0, 0.69), false, false},
      {"a turn of the phone", homography(0.97, -0.2, 0.2, 0.97), false, true},
      {"a shear the other way", homography(1, 0, 0.31, 1), false, false},
      {"a mirrored axis", homography(-1, 0, 0, 1), false, false},
      {"a tilt", homography(1, 0, 0, 1, 0.0008), true, true},
      {"a stronger tilt", homography(1, 0, 0, 1, 0.0018), false, true},
      {"seen from the side", homography(1, 0, 0, 1, 0.003), false, false},
      {"a folded view", dart, false, false},
      {"not a number", homography(1, 0, 0, kNaN), false, false},
      {"nothing", cv::Mat(), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plausibleMotion(c.H, kView, true), c.strict) << c.name;
    EXPECT_EQ(plausibleMotion(c.H, kView, false), c.loose) << c.name;
  }
}

// `n` points over the part of the view from x0 to x1, and where `H` takes them, give or take `noise`.
struct Pairs {
  std::vector<cv::Point2f> src, dst;
};

Pairs pairs(const cv::Mat& H, int n, float x0, float x1, double noise, uint64_t seed) {
  cv::RNG rng(seed);
  Pairs p;
  for (int i = 0; i < n; ++i) p.src.emplace_back(rng.uniform(x0, x1), rng.uniform(0.f, kView.height - 1));
  cv::perspectiveTransform(p.src, p.dst, H);
  for (cv::Point2f& q : p.dst) q += cv::Point2f(static_cast<float>(rng.gaussian(noise)), static_cast<float>(rng.gaussian(noise)));
  return p;
}

Pairs joined(Pairs a, const Pairs& b) {
  a.src.insert(a.src.end(), b.src.begin(), b.src.end());
  a.dst.insert(a.dst.end(), b.dst.begin(), b.dst.end());
  return a;
}

TEST(Supports, EnoughSpreadOutAndUnrivalledInliers) {
  const cv::Mat H = homography(0.98, 0.01, -0.01, 1.01, 1e-4, -5e-5);
  const cv::Mat passer_by = homography(1, 0, 0, 1);  // a second motion, 40 pixels off the shelf's
  const IMS::SupportRule rule{12, 0.5, 0.5};
  struct Case {
    std::string name;
    Pairs pairs;
    int candidates;
    bool supported;
  };
  const Case cases[] = {
      {"pairs all over the view", pairs(H, 150, 0, 179, 0.2, 1), 150, true},
      {"with outliers", joined(pairs(H, 150, 0, 179, 0.2, 2), pairs(homography(1.2, 0.3, 0.1, 0.7), 10, 0, 179, 30, 3)), 160,
       true},
      {"too few", pairs(H, 11, 0, 179, 0.2, 4), 11, false},
      {"too few for the overlap", pairs(H, 150, 0, 179, 0.2, 5), 400, false},
      {"bunched at one edge", pairs(H, 150, 0, 12, 0.2, 6), 150, false},
      {"spread too thin by noise", pairs(H, 40, 0, 179, 0.7, 7), 40, false},
      {"a second motion", joined(pairs(H, 150, 0, 179, 0.2, 8), pairs(passer_by, 30, 60, 120, 0.2, 9)), 180, false},
  };
  for (const Case& c : cases) EXPECT_EQ(supports(H, c.pairs.src, c.pairs.dst, c.candidates, rule, kView), c.supported) << c.name;
  EXPECT_FALSE(supports(cv::Mat(), pairs(H, 150, 0, 179, 0.2, 1).src, pairs(H, 150, 0, 179, 0.2, 1).dst, 150, rule, kView));
}

TEST(RegistrationDistances, CornersPointsAndWhatLiesInView) {
  const cv::Mat a = homography(1, 0, 0, 1);
  cv::Mat b = a.clone();
  b.at<double>(0, 2) += 2;
  b.at<double>(2, 0) = 1e-4;  // grows to the right
  EXPECT_NEAR(IMS::largestDistance(a, b, {{0, 0}}), 2, 1e-9);
  EXPECT_GT(IMS::cornerDistance(a, b, kView), 2.5);
  // Shifted by (40, -25): the points on the left stay inside the view.
  const std::vector<cv::Point2f> corners = {{0, 30}, {179, 0}, {179, 319}, {0, 319}};
  EXPECT_EQ(IMS::countInView(a, corners, kView), 2);
  const std::vector<cv::Point2f> dst = {{40, 5}, {219, -25}, {0, 0}, {40, 294}};
  const IMS::PointPairs inliers = IMS::inlierPairs(a, corners, dst);
  EXPECT_EQ(inliers.src, (std::vector<cv::Point2f>{{0, 30}, {179, 0}, {0, 319}}));
  EXPECT_EQ(inliers.dst, (std::vector<cv::Point2f>{{40, 5}, {219, -25}, {40, 294}}));
}

}  // namespace
