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
      {"the hand-held bookshelf pictures' scale", homography(0.72, 0, 0, 0.72), false, true},
      {"much further back", homography(0.55, 0, 0, 0.55), false, false},
      {"a turn of the phone", homography(0.97, -0.2, 0.2, 0.97), false, true},
      // The robot runs pass products at several depths: the fit shears along the way by up to 0.28.
      {"a robot's shear", homography(1, 0, 0.28, 1), false, true},
      {"a shear no view makes", homography(1, 0, 0.6, 1), false, false},
      {"a mirrored axis", homography(-1, 0, 0, 1), false, false},
      {"a tilt", homography(1, 0, 0, 1, 0.0004), true, true},
      {"a stronger tilt", homography(1, 0, 0, 1, 0.0012), false, true},
      {"seen from the side", homography(1, 0, 0, 1, 0.0045), false, false},
      {"a folded view", dart, false, false},
      {"not a number", homography(1, 0, 0, kNaN), false, false},
      {"nothing", cv::Mat(), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plausibleMotion(c.H, kView, true), c.strict) << c.name;
    EXPECT_EQ(plausibleMotion(c.H, kView, false), c.loose) << c.name;
  }
}

TEST(PlausibleMotion, IsJudgedWhereTheViewsOverlapOrWhereThePairsLie) {
  // Turned by hand, a picture foreshortens its far side beyond any bound the overlap shows: only the
  // overlap is judged.
  const cv::Mat turned = (cv::Mat_<double>(3, 3) << 1, 0, 80, 0, 1, 0, -0.0015, 0, 1);
  EXPECT_TRUE(plausibleMotion(turned, kView, false));
  const cv::Matx33d t(turned);
  const auto x_at = [&t](double x) {
    const cv::Vec3d v = t * cv::Vec3d(x, 0, 1);
    return v[0] / v[2];
  };
  EXPECT_GT(x_at(179) - x_at(178), 1.6) << "the far side is stretched beyond the bounds";
  // Given where the pairs lie, the mapping is judged there alone.
  const cv::Mat tilted = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 1, 0, 0.001, 0, 1);
  EXPECT_FALSE(plausibleMotion(tilted, kView, true));
  EXPECT_TRUE(plausibleMotion(tilted, kView, true, {{2, 2}, {5, 4}, {8, 3}}));
  EXPECT_FALSE(plausibleMotion(tilted, kView, true, {{2, 10}, {170, 20}}));
}

// `n` points over the part of the view from x0 to x1 (and y0 to y1), and where `H` takes them, give
// or take `noise`.
struct Pairs {
  std::vector<cv::Point2f> src, dst;
};

Pairs pairs(const cv::Mat& H, int n, float x0, float x1, double noise, uint64_t seed, float y0 = 0,
            float y1 = kView.height - 1) {
  cv::RNG rng(seed);
  Pairs p;
  for (int i = 0; i < n; ++i) p.src.emplace_back(rng.uniform(x0, x1), rng.uniform(y0, y1));
  cv::perspectiveTransform(p.src, p.dst, H);
  for (cv::Point2f& q : p.dst) q += cv::Point2f(static_cast<float>(rng.gaussian(noise)), static_cast<float>(rng.gaussian(noise)));
  return p;
}

Pairs joined(Pairs a, const Pairs& b) {
  a.src.insert(a.src.end(), b.src.begin(), b.src.end());
  a.dst.insert(a.dst.end(), b.dst.begin(), b.dst.end());
  return a;
}

TEST(Supports, EnoughInliersOverTheViewPinnedAndUndisputed) {
  const cv::Mat H = homography(0.98, 0.01, -0.01, 1.01, 1e-4, -5e-5);
  const IMS::SupportRule rule{1.5, 12, 0.25, 0.3, 0.5, false};
  struct Case {
    std::string name;
    Pairs pairs;
    bool supported;
  };
  const Case cases[] = {
      {"pairs all over the view", pairs(H, 150, 0, 179, 0.2, 1), true},
      {"with outliers", joined(pairs(H, 150, 0, 179, 0.2, 2), pairs(homography(1.2, 0.3, 0.1, 0.7), 10, 0, 179, 30, 3)), true},
      // Products at several depths scatter the pairs by more than matching does; the fit is no less sure.
      {"scattered by depth", pairs(H, 150, 0, 179, 0.6, 7), true},
      {"too few", pairs(H, 11, 0, 179, 0.2, 4), false},
      {"on one patch of the view", pairs(H, 150, 0, 80, 0.2, 5, 0, 100), false},
      {"bunched at one edge", pairs(H, 150, 0, 12, 0.2, 6), false},
  };
  for (const Case& c : cases) EXPECT_EQ(supports(H, c.pairs.src, c.pairs.dst, rule, kView), c.supported) << c.name;
  EXPECT_FALSE(supports(cv::Mat(), pairs(H, 150, 0, 179, 0.2, 1).src, pairs(H, 150, 0, 179, 0.2, 1).dst, rule, kView));
}

TEST(Supports, ARivalRefusesOnlyAFitThatPartsFromTracking) {
  const cv::Mat H = homography(0.98, 0.01, -0.01, 1.01, 1e-4, -5e-5);
  const IMS::SupportRule rule{1.5, 12, 0.25, 0.3, 0.5, false};
  // A second motion 25 pixels off the shelf's: a passer-by in the middle of the view; or the same
  // products one facing (30 pixels) along.
  cv::Mat passer_by = H.clone();
  passer_by.at<double>(0, 2) -= 25;
  const Pairs with_passer_by = joined(pairs(H, 150, 0, 179, 0.2, 8), pairs(passer_by, 30, 60, 120, 0.2, 9));
  cv::Mat facing_along = H.clone();
  facing_along.at<double>(0, 2) += 30;
  const Pairs with_repeats = joined(pairs(H, 150, 0, 179, 0.2, 10), pairs(facing_along, 40, 0, 179, 0.2, 11));
  const cv::Mat wild = homography(0.3, 0.5, -0.4, 2.0);
  const Pairs with_wild = joined(pairs(H, 150, 0, 179, 0.2, 12), pairs(wild, 40, 0, 179, 0.2, 13));
  cv::Mat near_H = H.clone();
  near_H.at<double>(0, 2) += 1.5;
  // Products standing behind the shelf edge move the view a tenth less along the fit's own shift
  // (about 47 pixels); a motion as far across that shift is no depth of the shelf.
  const std::vector<cv::Point2d> centre = {{(kView.width - 1) / 2, (kView.height - 1) / 2}};
  std::vector<cv::Point2d> moved;
  cv::perspectiveTransform(centre, moved, H);
  const cv::Point2d shift = moved.front() - centre.front();
  const auto shifted = [](const cv::Mat& h, cv::Point2d by) {
    const cv::Mat by_matrix = (cv::Mat_<double>(3, 3) << 1, 0, by.x, 0, 1, by.y, 0, 0, 1);
    return cv::Mat(by_matrix * h);
  };
  const Pairs with_depth = joined(pairs(H, 150, 0, 179, 0.2, 14), pairs(shifted(H, -0.1 * shift), 40, 0, 179, 0.2, 15));
  const Pairs with_across =
      joined(pairs(H, 150, 0, 179, 0.2, 16), pairs(shifted(H, 0.1 * cv::Point2d(-shift.y, shift.x)), 40, 0, 179, 0.2, 17));
  // After a shift of a tenth of that, a motion 5 pixels behind is farther than depth goes.
  const cv::Mat small = shifted(H, -0.9 * shift);
  const Pairs with_small_shift =
      joined(pairs(small, 150, 0, 179, 0.2, 18), pairs(shifted(small, -5 / cv::norm(shift) * shift), 40, 0, 179, 0.2, 19));
  IMS::SupportRule depth_rule = rule;
  depth_rule.rival_depth_share = 0.25;
  struct Case {
    std::string name;
    const Pairs& pairs;
    IMS::Prediction predicted;
    bool supported;
    const IMS::SupportRule* rule = nullptr;  // the test's rule when null
    const cv::Mat* fit = nullptr;            // H when null
  };
  const Case cases[] = {
      {"a passer-by, nothing predicted", with_passer_by, {}, false},
      {"a passer-by beside a fit that tracking predicted", with_passer_by, {near_H, 4}, true},
      {"a passer-by where tracking had the view", with_passer_by, {passer_by, 4}, false},
      {"repeated facings beside a fit that tracking predicted", with_repeats, {near_H, 4}, true},
      {"repeated facings, nothing predicted", with_repeats, {}, false},
      {"a motion no phone makes", with_wild, {}, true},
      {"another depth, nothing predicted", with_depth, {}, false},
      {"another depth, counted as depth", with_depth, {}, true, &depth_rule},
      {"as far across the shift, depth counted", with_across, {}, false, &depth_rule},
      {"5 pixels behind a shift of 5, depth counted", with_small_shift, {}, false, &depth_rule, &small},
      {"a passer-by, depth counted", with_passer_by, {}, false, &depth_rule},
      {"repeated facings, depth counted", with_repeats, {}, false, &depth_rule},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(supports(c.fit ? *c.fit : H, c.pairs.src, c.pairs.dst, c.rule ? *c.rule : rule, kView, c.predicted),
              c.supported)
        << c.name;
  }
}

TEST(RegistrationDistances, PerspectiveReachIsWhatThePerspectivePartAloneDoesToTheCorners) {
  EXPECT_EQ(IMS::perspectiveReach(homography(0.98, 0.01, -0.01, 1.01), kView), 0);
  // w = 1 + 1e-4 x at the far corners: (179, 319) moves to (179, 319) / 1.0179.
  const double reach = IMS::perspectiveReach(homography(1, 0, 0, 1, 1e-4, 0), kView);
  EXPECT_NEAR(reach, cv::norm(cv::Point2d(179, 319)) * (1 - 1 / 1.0179), 1e-9);
  EXPECT_NEAR(IMS::perspectiveReach(2 * homography(1, 0, 0, 1, 1e-4, 0), kView), reach, 1e-9);
  EXPECT_EQ(IMS::perspectiveReach(cv::Mat(), kView), std::numeric_limits<double>::infinity());
}

TEST(RegistrationDistances, MedianAndInliers) {
  const cv::Mat a = homography(1, 0, 0, 1);
  cv::Mat b = a.clone();
  b.at<double>(0, 2) += 2;
  b.at<double>(2, 0) = 1e-3;  // grows to the right
  // Two of three points near the left edge, where b lies 2 pixels off a.
  EXPECT_NEAR(IMS::medianDistance(a, b, {{0, 0}, {1, 5}, {179, 0}}), 2, 1e-9);
  EXPECT_EQ(IMS::medianDistance(a, cv::Mat(), {{0, 0}}), 1e9);
  EXPECT_EQ(IMS::medianDistance(a, b, {}), 1e9);
  // Shifted by (40, -25): the points on the left stay inside the view.
  const std::vector<cv::Point2f> corners = {{0, 30}, {179, 0}, {179, 319}, {0, 319}};
  const std::vector<cv::Point2f> dst = {{40, 5}, {219, -25}, {0, 0}, {40, 294}};
  const IMS::PointPairs inliers = IMS::inlierPairs(a, corners, dst);
  EXPECT_EQ(inliers.src, (std::vector<cv::Point2f>{{0, 30}, {179, 0}, {0, 319}}));
  EXPECT_EQ(inliers.dst, (std::vector<cv::Point2f>{{40, 5}, {219, -25}, {40, 294}}));
  EXPECT_EQ(IMS::inlierPairs(a, corners, dst, 400).src.size(), 4u);
}

TEST(RegistrationDistances, LargestPartingCountsTheWholeOverlapCornersOrNone) {
  const cv::Mat a = homography(1, 0, 0, 1);
  cv::Mat b = a.clone();
  b.at<double>(2, 0) = 1e-3;  // falls behind a further right
  // On the left edge the two agree: the pairs there say nothing of how far they part elsewhere.
  EXPECT_EQ(IMS::largestDistance(a, b, {{0, 40}, {0, 300}}), 0);
  EXPECT_EQ(IMS::largestDistance(a, b, {}), 0);
  EXPECT_EQ(IMS::largestDistance(a, cv::Mat(), {{0, 40}}), 1e9);
  // a shifts the view by (40, -25): its overlap with the other view ends at the grid column
  // x = 6 * 179 / 9 (the next one lands beyond the view), where the two part most.
  const cv::Point2f far_corner(6 * 179.0f / 9, 319);
  EXPECT_NEAR(IMS::largestParting(a, b, kView), IMS::largestDistance(a, b, {far_corner}), 1e-3);
  EXPECT_GT(IMS::largestParting(a, b, kView), 30);
  EXPECT_EQ(IMS::largestParting(a, cv::Mat(), kView), 1e9);
  cv::Mat away = a.clone();
  away.at<double>(0, 2) = 500;  // nothing of the view lands in the other one
  EXPECT_EQ(IMS::largestParting(away, a, kView), 1e9);
}

TEST(RegistrationDistances, BandGapIsHowFarTheFitLiesOffTheBandOfRowsItLeavesMost) {
  // The view moved 40 pixels right: the fit shifts it by (-40, 0). Each band of rows (320 / 6
  // high) holds the pairs given for it, each shifted by its own dx, as depth moves corners.
  const cv::Mat fit = (cv::Mat_<double>(3, 3) << 1, 0, -40, 0, 1, 0, 0, 0, 1);
  struct Case {
    std::string name;
    std::vector<std::vector<double>> dx_by_band;
    double gap;
  };
  const std::vector<double> around = {-50, -45, -40, -35, -30};
  const std::vector<Case> cases = {
      {"every band spread around the fit", {around, around, around, around, around, around}, 0},
      // Moving 16 to 20 pixels less than the fit: the fifth nearest it lies 17 off.
      {"one band left behind", {around, around, {-20, -21, -22, -23, -24}, around, around, around}, 17},
      {"a band moving further", {around, {-60, -61, -62, -63, -64}, around, around, around, around}, 20},
      {"too few pairs to judge a band", {around, around, {-20, -21, -22}, around, around, around}, 0},
      // Two corners of ten on a passer-by do not move the band.
      {"a passer-by in a band", {around, around, {-40, -41, -39, -40, -40, -41, -39, -40, 30, 35}, around, around, around}, 0},
  };
  for (const Case& c : cases) {
    std::vector<cv::Point2f> src, dst;
    for (size_t band = 0; band < c.dx_by_band.size(); ++band) {
      const float y = (static_cast<float>(band) + 0.5f) * kView.height / 6;
      for (size_t i = 0; i < c.dx_by_band[band].size(); ++i) {
        const float x = 60 + 10 * static_cast<float>(i);
        src.emplace_back(x, y);
        dst.emplace_back(x + static_cast<float>(c.dx_by_band[band][i]), y);
      }
    }
    EXPECT_NEAR(IMS::bandGap(fit, src, dst, kView), c.gap, 1e-4) << c.name;
  }
  EXPECT_EQ(IMS::bandGap(cv::Mat(), {{0, 0}}, {{1, 1}}, kView), 0);
  // A fit that does not move the view's centre has no shift to measure along.
  EXPECT_EQ(IMS::bandGap(cv::Mat::eye(3, 3, CV_64F), {{0, 0}}, {{1, 1}}, kView), 0);
}

TEST(RegistrationDistances, BeyondPairsIsHowFarAFitLeavesTheDepthsItsCornersShow) {
  // The view moved 40 pixels right. Two of three corners lie on the shelf edges and move 40
  // pixels, the rest stand back and move 30: the affine fit settles on the edges, and depth
  // carries a point between 0 and 10 pixels behind it along the shift, none across it.
  std::vector<cv::Point2f> src, dst;
  for (int i = 0; i < 17; ++i) {
    for (int j = 0; j < 16; ++j) {
      const cv::Point2f p(10.0f + 10 * static_cast<float>(i), 10.0f + 20 * static_cast<float>(j));
      src.push_back(p);
      dst.push_back(p + cv::Point2f((i + j) % 3 == 0 ? -30.0f : -40.0f, 0));
    }
  }
  const auto shift = [](double dx, double dy) -> cv::Mat { return (cv::Mat_<double>(3, 3) << 1, 0, dx, 0, 1, dy, 0, 0, 1); };
  struct Case {
    std::string name;
    cv::Mat fit;
    double beyond;
  };
  const std::vector<Case> cases = {
      {"on the edges", shift(-40, 0), 0},
      {"between the depths", shift(-35, 0), 0},
      {"on the back", shift(-30, 0), 0},
      {"short of the back", shift(-25, 0), 5},
      {"past the edges", shift(-50, 0), 10},
      {"off across the shift", shift(-40, 6), 6},
      // Stretched by a tenth, the fit lags 0.1 x behind the edges: at the overlap's last grid
      // column (x = 179) that is 7.9 pixels beyond the back.
      {"bent where no corner shows it", (cv::Mat_<double>(3, 3) << 1.1, 0, -40, 0, 1, 0, 0, 0, 1), 0.1 * 179 - 10},
  };
  for (const Case& c : cases) EXPECT_NEAR(IMS::beyondPairs(c.fit, src, dst, kView), c.beyond, 1e-3) << c.name;
  EXPECT_EQ(IMS::beyondPairs(cv::Mat(), src, dst, kView), 0);
  EXPECT_EQ(IMS::beyondPairs(shift(-50, 0), {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}, kView), 0);
}

}  // namespace
