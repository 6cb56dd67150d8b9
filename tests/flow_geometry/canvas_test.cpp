#include "flow/src/stitch/canvas.h"

#include <limits>

#include "geometry_test_support.h"

namespace lindqor::test {
namespace {

const std::vector<cv::Point2f> kCorners = cornersOf(640, 480);
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct BoxCase {
  const char* name;
  std::vector<cv::Mat> Hs;
  std::vector<cv::Point2f> corners;
  int result;
  cv::Rect box;
};

// A 512-wide keyframe whose right corners go to infinity (w = 1 - x / 512).
const cv::Mat kRightAtInfinity = homography(1, 0, 0, 0, 1, 0, -0.001953125f, 0, 1);

TEST(GetBoundingBox, MeasuresTheProjectedCorners) {
  const BoxCase cases[] = {
      BoxCase{"identity", {identity()}, kCorners, 0, {0, 0, 641, 481}},
      BoxCase{"two_keyframes", {identity(), shift(-320, 16)}, kCorners, 0, {-320, 0, 961, 497}},
      BoxCase{"half_pixel_floors", {shift(0.5f, -0.5f)}, kCorners, 0, {0, -1, 641, 481}},
      BoxCase{"empty_entry_skipped", {cv::Mat(), identity()}, kCorners, 0, {0, 0, 641, 481}},
      BoxCase{"corners_at_infinity_skipped",
              {kRightAtInfinity},
              cornersOf(512, 256),
              0,
              {0, 0, 1, 257}},
      BoxCase{"empty_list", {}, kCorners, -1, {}},
      BoxCase{"three_corners", {identity()}, {{0, 0}, {1, 0}, {1, 1}}, -1, {}},
      BoxCase{"double_entry", {cv::Mat::eye(3, 3, CV_64F)}, kCorners, -1, {}},
      BoxCase{"only_empty_entries", {cv::Mat()}, kCorners, -1, {}},
      BoxCase{
          "every_corner_at_infinity", {homography(1, 0, 0, 0, 1, 0, 0, 0, 0)}, kCorners, -1, {}},
      BoxCase{"nan", {homography(1, 0, kNaN, 0, 1, 0)}, kCorners, -1, {}},
      BoxCase{"beyond_int_range", {identity(), shift(2147483648.0f, 0)}, kCorners, -1, {}},
      BoxCase{"below_int_range",
              {shift(-2147483648.0f, 0)},
              kCorners,
              0,
              {std::numeric_limits<int>::min(), 0, 641, 481}},
      BoxCase{"width_beyond_int_range", {shift(-2147483648.0f, 0), identity()}, kCorners, -1, {}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Rect box(-7, -7, -7, -7);
    EXPECT_EQ(getBoundingBox(c.Hs, c.corners, box), c.result);
    EXPECT_EQ(box, c.result == 0 ? c.box : cv::Rect(-7, -7, -7, -7));
  }
}

struct RoiCase {
  const char* name;
  float canvasWidth, canvasHeight;
  std::size_t maxSide;
  cv::Rect expected;  // an unchanged canvas stays at (100, 50)
};

TEST(UpdateROI, ShrinksTheCanvasToTheLimitAndMovesItToTheOrigin) {
  const RoiCase cases[] = {
      RoiCase{"fits", 3000, 800, 4000, {100, 50, 3000, 800}},
      RoiCase{"exactly_the_limit", 3000, 800, 3000, {100, 50, 3000, 800}},
      RoiCase{"wide_halved", 3000, 800, 1500, {0, 0, 1500, 400}},
      RoiCase{"tall_halved", 800, 3000, 1500, {0, 0, 400, 1500}},
      RoiCase{"wide_quartered", 3000, 800, 750, {0, 0, 750, 200}},
  };
  for (const RoiCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A keyframe of (w - 1) x (h - 1) pixels spans a canvas of w x h.
    const std::vector<cv::Point2f> corners = cornersOf(c.canvasWidth - 1, c.canvasHeight - 1);
    std::vector<cv::Mat> Hs{shift(100, 50), cv::Mat()};
    EXPECT_EQ(updateROI(Hs, corners, c.maxSide), 0);
    cv::Rect box;
    ASSERT_EQ(getBoundingBox(Hs, corners, box), 0);
    EXPECT_EQ(box, c.expected);
    EXPECT_TRUE(Hs[1].empty());
  }
}

TEST(UpdateROI, RefusesUnusableInputAndKeepsTheList) {
  const std::vector<cv::Mat> one{shift(100, 50)};
  const std::vector<cv::Mat> nan{homography(1, 0, kNaN, 0, 1, 0)};
  for (const auto& [before, corners, maxSide] :
       {std::tuple{std::vector<cv::Mat>{}, kCorners, std::size_t{100}},
        std::tuple{one, kCorners, std::size_t{0}},
        std::tuple{one, std::vector<cv::Point2f>{{0, 0}}, std::size_t{100}},
        std::tuple{nan, kCorners, std::size_t{100}}}) {
    std::vector<cv::Mat> Hs = cloned(before);
    EXPECT_EQ(updateROI(Hs, corners, maxSide), -1);
    EXPECT_TRUE(identical(Hs, before));
  }
}

TEST(UpdateByPOV, SingleKeyframeKeepsItsOwnViewWithTheScoreOfItsCanvas) {
  std::vector<cv::Mat> Hs{identity()};
  float score = 0;
  EXPECT_EQ(updateByPOV(Hs, kCorners, score), 0);
  EXPECT_EQ(score, 641.0f * 481.0f);
  EXPECT_TRUE(identical(Hs, {identity()}));
}

TEST(UpdateByPOV, SingleShiftedKeyframeIsMovedBackToItsOwnView) {
  std::vector<cv::Mat> Hs{shift(100, 50)};
  float score = 0;
  EXPECT_EQ(updateByPOV(Hs, kCorners, score), 0);
  EXPECT_LE(maxDifference(Hs[0], identity()), 1e-6);
  // The inverse is exact only to rounding, which may push an edge across a pixel.
  EXPECT_GE(score, 641.0f * 481.0f);
  EXPECT_LE(score, 642.0f * 482.0f);
}

TEST(UpdateByPOV, ChoosesTheViewWithTheSmallestCanvas) {
  // Seen from keyframe 0 the canvas is 1281 x 961; from keyframe 1, 641 x 481.
  std::vector<cv::Mat> Hs{identity(), scaling(2, 2)};
  float score = 0;
  EXPECT_EQ(updateByPOV(Hs, kCorners, score), 0);
  EXPECT_EQ(score, 641.0f * 481.0f);
  EXPECT_LE(maxDifference(Hs[0], scaling(0.5f, 0.5f)), 1e-6);
  EXPECT_LE(maxDifference(Hs[1], identity()), 1e-6);
}

TEST(UpdateByPOV, EqualCanvasesKeepTheEarlierKeyframe) {
  std::vector<cv::Mat> Hs{identity(), shift(320, 0)};
  float score = 0;
  EXPECT_EQ(updateByPOV(Hs, kCorners, score), 0);
  EXPECT_EQ(score, 961.0f * 481.0f);
  EXPECT_LE(maxDifference(Hs[0], identity()), 1e-6);
  EXPECT_LE(maxDifference(Hs[1], shift(320, 0)), 1e-4);
}

TEST(UpdateByPOV, FailsWithoutAQualifyingViewAndKeepsListAndScore) {
  const std::vector<std::vector<cv::Mat>> lists{
      {homography(-1, 0, 640, 0, 1, 0)},  // mirrored: negative determinant
      {homography(1, 1, 0, 1, 1, 0), homography(2, 2, 0, 1, 1, 0)},  // singular
      {},
      {cv::Mat::eye(3, 3, CV_64F)}};
  for (const std::vector<cv::Mat>& before : lists) {
    std::vector<cv::Mat> Hs = cloned(before);
    float score = 42;
    EXPECT_EQ(updateByPOV(Hs, kCorners, score), -1);
    EXPECT_EQ(score, 42);
    EXPECT_TRUE(identical(Hs, before));
  }
  std::vector<cv::Mat> Hs{identity()};
  float score = 42;
  EXPECT_EQ(updateByPOV(Hs, {{0, 0}, {1, 1}}, score), -1);
}

}  // namespace
}  // namespace lindqor::test
