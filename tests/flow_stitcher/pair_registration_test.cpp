// Registering one keyframe onto the one before it: features, tiles, model choice, checks.
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "flow/src/cvml/xfeature.h"
#include "flow/src/stitch/feature_extractor.h"
#include "flow/src/stitch/pair_plausibility.h"
#include "flow/src/stitch/pair_registration.h"
#include "flow_models.h"
#include "shelf_keyframes.h"
#include "stitcher_test_support.h"

namespace lindqor {
namespace {

using flowtest::ScratchFolder;

TEST(ChoosePairModel, AffineOnlyWhenPoorYetClearlyBetter) {
  const struct {
    std::optional<double> affine, homography;
    PairModel chosen;
  } cases[] = {
      {0.2, 0.3, PairModel::Homography},   // a static scene: both fit
      {20, 25, PairModel::Affine},         // 20 < 0.95 x 25 = 23.75
      {20, 21, PairModel::Homography},     // 20 > 0.95 x 21 = 19.95
      {15, 100, PairModel::Homography},    // not over 15 px
      {3, std::nullopt, PairModel::Affine},
      {std::nullopt, 30, PairModel::Homography},
      {std::nullopt, std::nullopt, PairModel::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choosePairModel(c.affine, c.homography), c.chosen)
        << c.affine.value_or(-1) << " / " << c.homography.value_or(-1);
  }
}

// A pair of blank keyframes whose matched points the test sets.
struct PointPair {
  Frame current, previous;
  FramePair pair{current, previous};
};

const std::vector<cv::Point2f> kCorners = {{0, 0}, {360, 0}, {360, 640}, {0, 640}};

TEST(EstimatePairTransform, RecoversTheModelOfItsPoints) {
  const cv::Matx33d previous_from_current(0.98, 0.02, 120, -0.01, 1.01, 6, 0.00002, -0.00001, 1);
  PointPair p;
  for (int i = 0; i < 40; ++i) {
    const cv::Point2f c(float(9 * i % 350), float(37 * i % 630));
    const cv::Vec3d q = previous_from_current * cv::Vec3d(c.x, c.y, 1);
    p.pair.currentPoints.push_back(c);
    p.pair.previousPoints.emplace_back(float(q[0] / q[2]), float(q[1] / q[2]));
  }
  ASSERT_EQ(estimatePairTransform(p.pair, kCorners), 0);
  EXPECT_TRUE(p.pair.isValid);
  EXPECT_EQ(p.pair.H.type(), CV_32F);
  EXPECT_LT(cv::norm(cv::Matx33d(cv::Matx33f(p.pair.H)) - previous_from_current, cv::NORM_INF), 1e-3);
  EXPECT_EQ(p.pair.direction, 2);
  EXPECT_EQ(p.pair.numMatches, 40);
  EXPECT_EQ(p.pair.numInliers, 40);
}

TEST(EstimatePairTransform, RefusesTooFewMatchesAndImplausibleModels) {
  PointPair three;
  three.pair.currentPoints = {{0, 0}, {10, 0}, {0, 10}};
  three.pair.previousPoints = three.pair.currentPoints;
  EXPECT_EQ(estimatePairTransform(three.pair, kCorners), 1);
  EXPECT_FALSE(three.pair.isValid);

  // A model only three matches agree with: the fourth current point lies on the line through two
  // others, which no homography can keep while its partner leaves it.
  PointPair three_inliers;
  three_inliers.pair.currentPoints = {{0, 0}, {100, 0}, {0, 100}, {50, 0}};
  three_inliers.pair.previousPoints = {{10, 5}, {110, 5}, {10, 105}, {300, 300}};
  EXPECT_EQ(estimatePairTransform(three_inliers.pair, kCorners), 1);
  EXPECT_FALSE(three_inliers.pair.isValid);
  EXPECT_EQ(three_inliers.pair.H.type(), CV_32F);
  EXPECT_EQ(cv::norm(three_inliers.pair.H, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0.0);

  PointPair mirrored;  // the view flipped left to right
  for (int i = 0; i < 20; ++i) {
    const cv::Point2f c(float(17 * i % 350), float(29 * i % 630));
    mirrored.pair.currentPoints.push_back(c);
    mirrored.pair.previousPoints.emplace_back(360 - c.x, c.y);
  }
  EXPECT_EQ(estimatePairTransform(mirrored.pair, kCorners), 1);
  EXPECT_FALSE(mirrored.pair.isValid);
}

cv::Mat floatMatrix(const cv::Matx33d& m) {
  cv::Mat f;
  cv::Mat(m).convertTo(f, CV_32F);
  return f;
}

// The view turned by `yaw` radians about its vertical axis, seen with a focal length of 480 px.
cv::Matx33d turned(double yaw) {
  const cv::Matx33d K(480, 0, 180, 0, 480, 320, 0, 0, 1);
  const cv::Matx33d R(std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw));
  return K * R * K.inv();
}

// A translation of `shift` px across the view past a shelf seen at a slant: what lies lower in
// the view stands `slant` times the view's height nearer, so it moves the more.
cv::Matx33d slantedStep(double shift, double slant) { return cv::Matx33d(1, 0, shift, slant * shift / 640, 1, 0, 0, 0, 1); }

// The limits come from what real keyframe pairs of a shelf robot, a hand-held bookshelf and
// facades photographed from two places (turned and stepped aside) need: shear up to 1.33 between
// the axes, area changes up to 1.43 and corners' depth changes up to 0.25 against the centre's.
TEST(IsPlausiblePanStep, WhatAPassAlongAShelfCanDoBetweenKeyframes) {
  const double roll = 10 * CV_PI / 180;
  const cv::Matx33d about_centre(1, 0, 180, 0, 1, 320, 0, 0, 1);
  const cv::Matx33d rolled =
      about_centre * cv::Matx33d(std::cos(roll), -std::sin(roll), 0, std::sin(roll), std::cos(roll), 0, 0, 0, 1) *
      about_centre.inv();
  const struct {
    const char* what;
    cv::Matx33d previous_from_current;
    bool plausible;
  } cases[] = {
      {"standing still", cv::Matx33d::eye(), true},
      {"half a view to the side", cv::Matx33d(1, 0, 180, 0, 1, 5, 0, 0, 1), true},
      {"rolled by 10 degrees", rolled, true},
      {"turned by 10 degrees", turned(10 * CV_PI / 180), true},
      {"turned by 25 degrees", turned(25 * CV_PI / 180), true},
      {"a fifth closer", cv::Matx33d(1.2, 0, -36, 0, 1.2, -64, 0, 0, 1), true},
      {"area grown by 1.56", cv::Matx33d(1.25, 0, -45, 0, 1.25, -80, 0, 0, 1), true},
      {"past a shelf seen at a slant", slantedStep(180, 0.5), true},
      {"squeezed across by 12 %", cv::Matx33d(0.88, 0, 20, 0, 1, 0, 0, 0, 1), true},
      {"area grown by 1.69", cv::Matx33d(1.3, 0, -54, 0, 1.3, -96, 0, 0, 1), false},
      {"area halved", cv::Matx33d(0.7, 0, 54, 0, 0.7, 96, 0, 0, 1), false},
      {"sheared by a half", cv::Matx33d(1, 0.5, 0, 0, 1, 0, 0, 0, 1), false},
      {"squeezed across by a third", cv::Matx33d(0.67, 0, 60, 0, 1, 0, 0, 0, 1), false},
      {"turned by 45 degrees", turned(45 * CV_PI / 180), false},
      {"the far side beyond the horizon", cv::Matx33d(1, 0, 0, 0, 1, 0, -1.0 / 200, 0, 1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPlausiblePanStep(floatMatrix(c.previous_from_current), kCorners), c.plausible) << c.what;
  }
}

// Keypoints every 18 px over the previous view; the current view lies 180 px to its right.
TEST(IsSupportedByMatches, InliersMustSpreadOverTheMatchedOverlap) {
  std::vector<cv::Point2f> grid;
  for (float y = 9; y < 640; y += 18) {
    for (float x = 9; x < 360; x += 18) grid.emplace_back(x, y);
  }
  const cv::Mat previous_from_current = floatMatrix(cv::Matx33d(1, 0, 180, 0, 1, 0, 0, 0, 1));
  // Matches of the overlap's points for which `take` holds; those `off` misplaced by `by` px.
  const auto matches = [&](auto take, auto off, float by = 20) {
    std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>> m;
    for (const cv::Point2f& p : grid) {
      if (p.x < 180 || !take(p)) continue;
      m.first.emplace_back(p.x - 180 + (off(p) ? by : 0), p.y);
      m.second.push_back(p);
    }
    return m;
  };
  const auto all = [](cv::Point2f) { return true; };
  const auto none = [](cv::Point2f) { return false; };
  // Every n-th of the overlap's 360 points, spread over all of it.
  const auto every = [](int n) {
    return [n, k = 0](cv::Point2f) mutable { return k++ % n == 0; };
  };
  const struct {
    const char* what;
    std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>> matched;
    bool supported;
  } cases[] = {
      {"every point of the overlap", matches(all, none), true},
      {"a fifth of them, spread out", matches([](cv::Point2f p) { return int(p.y) % 90 == 9; }, none), true},
      {"the upper third agrees, the rest stands deeper and misses by 6 px",
       matches(all, [](cv::Point2f p) { return p.y > 213; }, 6), false},
      {"the upper half agrees, the rest stands deeper and misses by 6 px",
       matches(all, [](cv::Point2f p) { return p.y > 320; }, 6), true},
      {"one band agrees, the rest of the overlap matched elsewhere (something passing in front)",
       matches(all, [](cv::Point2f p) { return p.y > 160; }), false},
      {"one band matched, and nothing else in the overlap", matches([](cv::Point2f p) { return p.y < 200; }, none),
       true},
      {"24 matches, spread out", matches(every(15), none), true},
      {"23 matches, spread out (what a chance model gets between unrelated views)", matches(every(16), none), false},
      {"none", matches(none, none), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PairSupport support = measureSupport(previous_from_current, c.matched.first, c.matched.second, kCorners);
    EXPECT_EQ(isSupportedByMatches(previous_from_current, c.matched.first, c.matched.second, kCorners), c.supported)
        << support.inliers << " inliers in " << support.supportedCells << " of " << support.matchedCells << " cells";
  }
}

TEST(AgreesWithTracking, WithinAQuarterOfTheShiftAndATwentiethOfTheView) {
  // Tracking saw the scene move 200 px left: the current view lies 200 px right of the previous.
  const cv::Point2f tracked(-200, 0);
  const struct {
    const char* what;
    cv::Matx33d previous_from_current;
    bool agrees;
    float guessed = 0.0f;  // of the 200 px, what tracking took on as before while it lost the scene
  } cases[] = {
      {"the same step", cv::Matx33d(1, 0, 200, 0, 1, 0, 0, 0, 1), true},
      // 18 px (a twentieth of the 360 px view) and 50 px (a quarter of the shift) of slack.
      {"67 px short", cv::Matx33d(1, 0, 133, 0, 1, 0, 0, 0, 1), true},
      {"69 px short (a facing nearer or farther, or tracking's drift, is never that far)",
       cv::Matx33d(1, 0, 131, 0, 1, 0, 0, 0, 1), false},
      {"69 px short, 30 px of the way guessed (the pace may have doubled meanwhile)",
       cv::Matx33d(1, 0, 131, 0, 1, 0, 0, 0, 1), true, 30.0f},
      {"99 px short, 30 px of the way guessed", cv::Matx33d(1, 0, 101, 0, 1, 0, 0, 0, 1), false, 30.0f},
      {"60 px up", cv::Matx33d(1, 0, 200, 0, 1, 60, 0, 0, 1), true},
      {"one facing further (a repeated product)", cv::Matx33d(1, 0, 300, 0, 1, 0, 0, 0, 1), false},
      {"standing still (something that moved with the phone)", cv::Matx33d::eye(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agreesWithTracking(floatMatrix(c.previous_from_current), tracked, kCorners, c.guessed), c.agrees)
        << c.what;
  }
}

TEST(AgreesWithTrackingEverywhere, ALevelSurfaceMayStandAsFarAsTheDepthsSpreadTheStep) {
  // Tracking saw the scene move 200 px left, following the back of the deepest facings; their
  // shelf's front edge then moved up to 286 px (1 / 0.7 times as far). Had tracking followed the
  // front, the back moved 140 px: 60 px short. Tracking's own slack is 68 px (18 + 50 px); a
  // surface that keeps within 18 px of one shift across the view (a twentieth of it) keeps to one
  // depth and may lie up to 86 px beyond tracking; short of it the depths explain 60 px, and
  // tracking's own slack holds.
  const cv::Point2f tracked(-200, 0);
  // A step of `centre` px whose corners above and below the centre lean `lean` px apart sideways.
  const auto leaning = [](double centre, double lean) {
    return cv::Matx33d(1, lean / 320.0, centre - lean, 0, 1, 0, 0, 0, 1);
  };
  const struct {
    const char* what;
    cv::Matx33d previous_from_current;
    bool agrees;
  } cases[] = {
      {"the same step", leaning(200, 0), true},
      {"the shelf's front edge, 80 px further", leaning(280, 0), true},
      {"a surface at one depth 90 px further (deeper than a shelf)", leaning(290, 0), false},
      {"one facing further (a repeated product)", leaning(300, 0), false},
      {"the back of the deepest facings, 60 px short", leaning(140, 0), true},
      {"level surface 0.4 short of tracking (a passer-by walking the camera's way)", leaning(120, 0), false},
      {"leaning 16 px, 50 px further", leaning(250, 16), true},
      // Its corners lie 72 and 8 px off: within what the depths spread, yet it runs through facings
      // at several depths, and only tracking's own slack holds.
      {"leaning 32 px, 40 px further", leaning(240, 32), false},
      {"leaning 32 px, 30 px further", leaning(230, 32), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agreesWithTrackingEverywhere(floatMatrix(c.previous_from_current), tracked, kCorners), c.agrees)
        << c.what;
  }
}

TEST(LagsTracking, AModelMayFallShortOfTrackingByAQuarterOfItsStepOrSo) {
  // Tracking saw the scene move 200 px left, the shift most corners shared: among the facings,
  // behind the shelf's front edge. The back of the deepest facings lags it by a quarter or so; a
  // repeated facing a pitch behind lags it by more.
  const cv::Point2f tracked(-200, 0);
  const struct {
    const char* what;
    cv::Matx33d previous_from_current;
    bool lags;
  } cases[] = {
      {"the same step", cv::Matx33d(1, 0, 200, 0, 1, 0, 0, 0, 1), false},
      {"the back of the deepest facings, 50 px short", cv::Matx33d(1, 0, 150, 0, 1, 0, 0, 0, 1), false},
      {"54 px short (27 % of the step)", cv::Matx33d(1, 0, 146, 0, 1, 0, 0, 0, 1), false},
      {"55 px short", cv::Matx33d(1, 0, 145, 0, 1, 0, 0, 0, 1), true},
      {"a facing a pitch behind the back, 60 px short", cv::Matx33d(1, 0, 140, 0, 1, 0, 0, 0, 1), true},
      {"50 px short and 60 px up: only the step along tracking's counts",
       cv::Matx33d(1, 0, 150, 0, 1, 60, 0, 0, 1), false},
      {"the shelf's front edge, 80 px further", cv::Matx33d(1, 0, 280, 0, 1, 0, 0, 0, 1), false},
      {"standing still", cv::Matx33d::eye(), true},
      {"the other way", cv::Matx33d(1, 0, -200, 0, 1, 0, 0, 0, 1), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lagsTracking(floatMatrix(c.previous_from_current), tracked, kCorners), c.lags) << c.what;
  }
  EXPECT_FALSE(lagsTracking(floatMatrix(cv::Matx33d::eye()), cv::Point2f(0, 0), kCorners))
      << "no step tracked: nothing to lag";
}

// Most matches lie on something that crosses in front of the upper part of the shelf (a passer-by
// 90 px faster than the shelf, densely featured, or one walking the camera's way and lagging the
// shelf); the rest on the shelf, whose step is 180 px. Either backs its model over its overlap;
// tracking, when it followed the shelf, decides which one the pair takes.
TEST(RegisterMatches, TrackingPicksTheSceneOverSomethingCrossingIt) {
  const cv::Point2f shelf_step(180, 0);
  const auto crossing = [](cv::Point2f p) { return p.x < 320 && p.y < 430; };
  const auto pair_of = [&](int shelf_matches, std::optional<cv::Point2f> tracked, cv::Point2f crossing_step) {
    auto frames = std::make_unique<PointPair>();
    frames->current.trackedShift = tracked;
    int shelf = 0;
    for (float y = 9; y < 640; y += 18) {
      for (float x = 189; x < 360; x += 18) {
        const cv::Point2f p(x, y);
        if (crossing(p)) {
          for (int copy = 0; copy < 3; ++copy) {  // three features each: the clothes' pattern
            frames->pair.currentPoints.push_back(p - crossing_step);
            frames->pair.previousPoints.push_back(p);
          }
        } else if (shelf++ < shelf_matches) {
          frames->pair.currentPoints.push_back(p - shelf_step);
          frames->pair.previousPoints.push_back(p);
        }
      }
    }
    return frames;
  };
  const struct {
    const char* what;
    int shelf_matches;
    std::optional<cv::Point2f> tracked;
    int result;
    float step;            // the pair's horizontal shift when registered
    float guessed = 0.0f;  // of the tracked shift, what tracking took on as before while it lost the scene
    float crossing = 270;  // the crossing's horizontal step
  } cases[] = {
      {"without tracking the denser motion wins", 168, std::nullopt, 0, 270},
      {"tracking followed the shelf", 168, cv::Point2f(-180, 0), 0, 180},
      {"tracking followed the shelf, yet the shelf shows too little", 20, cv::Point2f(-180, 0), 1, 0},
      {"tracking followed the crossing", 168, cv::Point2f(-270, 0), 0, 270},
      {"tracking followed neither", 168, cv::Point2f(-400, 0), 1, 0},
      // The shelf's step lies 69 px beyond tracking's, farther than tracking's slack (18 + 28 px).
      {"tracking fell short of the shelf", 168, cv::Point2f(-111, 0), 1, 0},
      {"tracking fell short of the shelf where it had lost it and guessed 30 px", 168, cv::Point2f(-111, 0), 0, 180,
       30.0f},
      // The crossing's step lies 60 px short of tracking's, within its slack (18 + 45 px) yet
      // beyond what the depths of a shelf explain (54 px).
      {"tracking followed the shelf, and a passer-by walking the camera's way lags it", 168, cv::Point2f(-180, 0), 0,
       180, 0.0f, 120},
      // The crossing lies 72 px (0.4 of the step) off tracking: beyond tracking's slack (63 px).
      // Leading the shelf, it lies within the 77 px a level surface may stand beyond tracking (3 / 7
      // of the step): there only the slack the matches taken as tracked are held to keeps it out.
      {"tracking followed the shelf, and a passer-by walking the camera's way lags it by 0.4 of the step", 168,
       cv::Point2f(-180, 0), 0, 180, 0.0f, 108},
      {"tracking followed the shelf, and a passer-by walking against it leads it by 0.4 of the step", 168,
       cv::Point2f(-180, 0), 0, 180, 0.0f, 252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto frames = pair_of(c.shelf_matches, c.tracked, cv::Point2f(c.crossing, 0));
    frames->current.trackedGuess = c.guessed;
    FramePair& pair = frames->pair;
    ASSERT_EQ(registerMatches(pair, kCorners, kSurfaceDistance), c.result);
    EXPECT_EQ(pair.isValid, c.result == 0);
    if (c.result != 0) continue;
    EXPECT_NEAR(pair.H.at<float>(0, 2), c.step, 0.5);
    EXPECT_NEAR(pair.H.at<float>(1, 2), 0, 0.5);
    EXPECT_EQ(pair.direction, 2);
    EXPECT_EQ(pair.numInliers, c.step == 180 ? c.shelf_matches : int(pair.currentPoints.size()) - c.shelf_matches);
  }
}

// Reports, for each strip it is given, a keypoint at (1, 1) and one at its middle, both with
// the strip's number as their descriptor.
class StripRecorder : public FeatureExtractor {
 public:
  void detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) override {
    strips.push_back(image.size());
    keypoints = {cv::KeyPoint(1, 1, 2), cv::KeyPoint(float(image.cols / 2), float(image.rows / 2), 2)};
    descriptors = (cv::Mat_<float>(2, 1) << float(strips.size()), float(strips.size()));
  }
  std::vector<cv::Size> strips;
};

TEST(ProcessImageInTiles, OverlappingStripsInImagePixels) {
  const struct {
    cv::Size image;
    int tiles, overlap;
    bool vertical;
    std::vector<cv::Size> strips;
    std::vector<int> starts;
  } cases[] = {
      // t = (5000 + 2 x 256) / 3 = 1837, step 1581: the last column lies in no strip.
      {{5000, 20}, 3, 256, false, {{1837, 20}, {1837, 20}, {1837, 20}}, {0, 1581, 3162}},
      {{20, 100}, 3, 10, true, {{20, 40}, {20, 40}, {20, 40}}, {0, 30, 60}},
      {{100, 5}, 4, 0, false, {{25, 5}, {25, 5}, {25, 5}, {25, 5}}, {0, 25, 50, 75}},
  };
  for (const auto& c : cases) {
    StripRecorder recorder;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    recorder.processImageInTiles(cv::Mat(c.image, CV_8UC1, cv::Scalar(0)), keypoints, descriptors, c.tiles,
                                 c.overlap, c.vertical);
    EXPECT_EQ(recorder.strips, c.strips);
    ASSERT_EQ(keypoints.size(), 2 * c.starts.size());
    ASSERT_EQ(descriptors.rows, static_cast<int>(keypoints.size()));
    for (size_t i = 0; i < c.starts.size(); ++i) {
      const float along = c.vertical ? keypoints[2 * i].pt.y : keypoints[2 * i].pt.x;
      EXPECT_EQ(along, c.starts[i] + 1.0f) << "strip " << i;
      EXPECT_EQ(descriptors.at<float>(int(2 * i), 0), float(i + 1)) << "strip " << i;
    }
  }
  for (const auto& [tiles, overlap] : {std::pair{0, 10}, std::pair{3, -1}}) {
    StripRecorder recorder;
    std::vector<cv::KeyPoint> keypoints(1);
    cv::Mat descriptors(1, 1, CV_32F);
    recorder.processImageInTiles(cv::Mat(10, 10, CV_8UC1), keypoints, descriptors, tiles, overlap, false);
    EXPECT_TRUE(keypoints.empty() && descriptors.empty() && recorder.strips.empty());
  }
}

TEST(RemoveDuplicateKeypoints, FirstOfEachCloseGroupStays) {
  const std::vector<cv::Point2f> points = {{10, 10}, {14.9f, 10}, {10, 15}, {30, 30}, {34, 30}, {38, 30}, {30, 30}};
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  for (size_t i = 0; i < points.size(); ++i) {
    keypoints.emplace_back(points[i], 2);
    descriptors.push_back(cv::Mat(1, 1, CV_32F, cv::Scalar(float(i))));
  }
  FeatureExtractor::removeDuplicateKeypoints(keypoints, descriptors, 5);
  // 4.9 px apart goes, 5.0 px stays; (38, 30) is only near a dropped one; a repeat goes.
  const std::vector<float> kept = {0, 2, 3, 5};
  ASSERT_EQ(keypoints.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(keypoints[i].pt, points[static_cast<size_t>(kept[i])]);
    EXPECT_EQ(descriptors.at<float>(int(i), 0), kept[i]);
  }
}

TEST(PairRegistration, SiftPairOfShelfKeyframesMatchesGroundTruth) {
  const flowtest::KeyframePair& shelf = flowtest::shelfKeyframes();
  const ScratchFolder scratch;
  StitcherConfig config;
  ASSERT_EQ(loadStitcherConfig(reinterpret_cast<const unsigned char*>(flowtest::configJson().data()),
                               flowtest::configJson().size(), config), 0);
  PairRegistration registration(config);

  Frame frames[2];
  const cv::Mat* images[2] = {&shelf.previous, &shelf.current};
  for (int i = 0; i < 2; ++i) {
    frames[i].image = images[i]->clone();
    frames[i].width = images[i]->cols;
    frames[i].height = images[i]->rows;
    frames[i].localPath = scratch.path() + "/k" + std::to_string(i) + ".jpg";
    frames[i].compressedPath = scratch.path() + "/k" + std::to_string(i) + "_c.jpg";
    registration.prepare(frames[i]);
    EXPECT_TRUE(frames[i].image.empty());
    EXPECT_EQ(frames[i].featureImage.size(), cv::Size(360, 640));
    EXPECT_EQ(cv::imread(frames[i].localPath).size(), cv::Size(720, 1280));
    EXPECT_EQ(cv::imread(frames[i].compressedPath).size(), cv::Size(72, 128));
  }
  FramePair pair(frames[1], frames[0]);
  const std::vector<cv::Point2f> corners = {{0, 0}, {720, 0}, {720, 1280}, {0, 1280}};
  ASSERT_EQ(registration.processFramePair(pair, corners), 0);
  EXPECT_TRUE(pair.isValid);
  EXPECT_EQ(pair.direction, 2);
  EXPECT_GE(pair.numInliers, 4);
  EXPECT_LE(pair.numInliers, pair.numMatches);
  EXPECT_TRUE(frames[0].isProcessed && frames[1].isProcessed);
  std::vector<cv::Point2f> estimated, truth;
  cv::perspectiveTransform(corners, estimated, pair.H);
  cv::perspectiveTransform(corners, truth, cv::Mat(shelf.previous_from_current));
  for (size_t i = 0; i < corners.size(); ++i) EXPECT_LE(cv::norm(estimated[i] - truth[i]), 1.5) << corners[i];
}

// A configuration of the detector, matcher and feature size; the rest left at its defaults.
StitcherConfig featureConfig(const char* detector, const char* matcher, int width, int height) {
  StitcherConfig config;
  config.feature_detector_type = detector;
  config.feature_matcher_type = matcher;
  config.feature_width = width;
  config.feature_height = height;
  return config;
}

// The ratio test needs a second neighbour: a query that has only one keeps no match, however
// close, and a pair left without matches fails.
TEST(PairRegistration, BruteForceQueryWithASingleNeighbourKeepsNoMatch) {
  PairRegistration registration(featureConfig("SIFT", "BF", 360, 640));
  Frame current, previous;
  for (Frame* f : {&current, &previous}) {
    f->width = 360;
    f->height = 640;
    f->isProcessed = true;  // features given
  }
  current.descriptors = cv::Mat(5, 128, CV_32F);
  cv::randu(current.descriptors, 0, 1);
  for (int i = 0; i < 5; ++i) current.keypoints.emplace_back(float(20 + 50 * i), 100.0f, 2.0f);
  previous.descriptors = current.descriptors.row(0).clone();  // one exact partner
  previous.keypoints = {cv::KeyPoint(20, 100, 2)};
  FramePair pair{current, previous};
  EXPECT_NE(registration.processFramePair(pair, kCorners), 0);
  EXPECT_TRUE(pair.currentPoints.empty());
  EXPECT_FALSE(pair.isValid);
}

TEST(PairRegistration, RefusesUnsupportedConfigurations) {
  // The keypoint network declares its input: 720 x 1280.
  const std::string model = flowtest::xfeatureModel({1, 2}, std::vector<float>(64), 64, {0.5f});
  const cvml::XFeature network(flowtest::asBytes(model).data(), model.size());
  const struct {
    const char* detector;
    const char* matcher;
    int width, height;
    const char* reason;
  } cases[] = {
      {"sift", "BF", 360, 640, "feature detector type not supported: sift"},
      {"SIFT ", "BF", 360, 640, "feature detector type not supported: SIFT "},
      {"SIFT", "KNN", 360, 640, "feature matcher type not supported: KNN"},
      {"SIFT", "LIGHTGLUE", 360, 640, "feature matcher type not supported with SIFT: LIGHTGLUE"},
      {"XFEATURE", "LIGHTGLUE", 360, 640, "feature size not supported for XFEATURE: 360x640"},
      {"XFEATURE", "BF", 1280, 720, "feature size not supported for XFEATURE: 1280x720"},
  };
  for (const auto& c : cases) {
    const StitcherConfig config = featureConfig(c.detector, c.matcher, c.width, c.height);
    try {
      PairRegistration registration(config);
      ADD_FAILURE() << c.reason << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
}

TEST(PairRegistration, KeypointNetworkSetsTheFeatureSize) {
  const StitcherConfig config = featureConfig("XFEATURE", "LIGHTGLUE", 360, 640);
  try {
    PairRegistration registration(config);
    ADD_FAILURE() << "accepted without a keypoint network";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "XFeature instance is not initialized");
  }
  const std::string model = flowtest::xfeatureModel({1, 2}, std::vector<float>(64), 64, {0.5f}, 360, 640);
  const cvml::XFeature network(flowtest::asBytes(model).data(), model.size());
  EXPECT_NO_THROW(PairRegistration{config});
}

}  // namespace
}  // namespace lindqor
