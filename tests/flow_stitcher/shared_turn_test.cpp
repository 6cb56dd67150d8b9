// The turn every depth of a shelf shares between two keyframes: found from matches at several
// depths, it leaves each depth one shift of the view's centre, and tells a depth from a blend.
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "flow/src/stitch/pair_plausibility.h"
#include "flow/src/stitch/shared_turn.h"

namespace lindqor {
namespace {

const std::vector<cv::Point2f> kCorners = {{0, 0}, {360, 0}, {360, 640}, {0, 640}};
const cv::Point2f kCentre(180, 320);

// previous_from_current of a surface that rolls by `roll`, scales by `scale`, swings and tilts by
// (g, h) about the view's centre and shifts the centre by `shift`.
cv::Matx33d turnedSurface(double roll, double scale, double g, double h, cv::Point2d shift) {
  const cv::Matx33d about(scale, -roll, shift.x, roll, scale, shift.y, g, h, 1.0);
  const cv::Matx33d from_centre(1, 0, kCentre.x, 0, 1, kCentre.y, 0, 0, 1);
  return from_centre * about * from_centre.inv();
}

cv::Point2f carry(const cv::Matx33d& H, cv::Point2f p) {
  const cv::Vec3d q = H * cv::Vec3d(p.x, p.y, 1.0);
  return {static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2])};
}

// Matches of a shelf whose facings stand at two depths, in columns of 40 px taking turns: the front
// and the back surface of the same turn.
struct TwoDepths {
  std::vector<cv::Point2f> current, previous;
  std::vector<bool> front;
};

TwoDepths twoDepths(const cv::Matx33d& front, const cv::Matx33d& back) {
  TwoDepths m;
  for (float y = 10; y < 640; y += 20) {
    for (float x = 5; x < 360; x += 15) {
      const bool at_front = static_cast<int>(x / 40) % 2 == 0;
      m.current.emplace_back(x, y);
      m.previous.push_back(carry(at_front ? front : back, {x, y}));
      m.front.push_back(at_front);
    }
  }
  return m;
}

TEST(SharedTurn, LeavesEachDepthOneShiftAndTellsADepthFromABlend) {
  const struct {
    const char* what;
    double roll, scale, g, h;
  } cases[] = {
      {"a robot's camera that does not turn", 0.0, 1.0, 0.0, 0.0},
      {"a hand that rolls the phone and steps back", 0.08, 0.985, 0.0, 0.0},
      {"a hand that rolls, swings and tilts it", -0.06, 1.01, 4e-5, -3e-5},
  };
  const cv::Point2d front_shift(-195.7, 2.0), back_shift(-134.9, 1.5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const cv::Matx33d front = turnedSurface(c.roll, c.scale, c.g, c.h, front_shift);
    const cv::Matx33d back = turnedSurface(c.roll, c.scale, c.g, c.h, back_shift);
    const TwoDepths m = twoDepths(front, back);
    const std::optional<SharedTurn> turn = SharedTurn::fit(m.current, m.previous, kCentre, 1.5);
    ASSERT_TRUE(turn.has_value());
    for (size_t i = 0; i < m.current.size(); ++i) {
      const cv::Point2f shift = turn->shiftOf(m.current[i], m.previous[i]);
      const cv::Point2d truth = m.front[i] ? front_shift : back_shift;
      ASSERT_NEAR(shift.x, truth.x, 0.1) << m.current[i];
      ASSERT_NEAR(shift.y, truth.y, 0.1) << m.current[i];
    }
    for (const cv::Point2f corner : kCorners) {
      EXPECT_LT(cv::norm(carry(turn->surface(cv::Point2f(front_shift)), corner) - carry(front, corner)), 0.05);
    }
    EXPECT_TRUE(turn->keepsToOneDepth(cv::Mat(front), kCorners));
    EXPECT_TRUE(turn->keepsToOneDepth(cv::Mat(back), kCorners));
    // A fit of the front's facings on the left and the back's on the right runs through both
    // depths and leans across the view from every one of them.
    std::vector<cv::Point2f> from, to;
    for (size_t i = 0; i < m.current.size(); ++i) {
      if ((m.current[i].x < 180) != m.front[i]) continue;
      from.push_back(m.current[i]);
      to.push_back(m.previous[i]);
    }
    const cv::Mat blend = cv::findHomography(from, to, 0);
    ASSERT_FALSE(blend.empty());
    EXPECT_FALSE(turn->keepsToOneDepth(blend, kCorners));
  }
}

TEST(SharedTurn, HoldsWithNoisyMatchesAndAThirdOfThemWrong) {
  const cv::Point2d front_shift(-195.7, 2.0), back_shift(-134.9, 1.5);
  const cv::Matx33d front = turnedSurface(-0.06, 1.01, 4e-5, -3e-5, front_shift);
  TwoDepths m = twoDepths(front, turnedSurface(-0.06, 1.01, 4e-5, -3e-5, back_shift));
  cv::RNG rng(11);
  std::vector<bool> wrong(m.current.size());
  for (size_t i = 0; i < m.current.size(); ++i) {
    wrong[i] = i % 3 == 0;
    m.previous[i] = wrong[i] ? cv::Point2f(rng.uniform(0.f, 360.f), rng.uniform(0.f, 640.f))
                             : m.previous[i] + cv::Point2f(rng.uniform(-0.3f, 0.3f), rng.uniform(-0.3f, 0.3f));
  }
  const std::optional<SharedTurn> turn = SharedTurn::fit(m.current, m.previous, kCentre, 1.5);
  ASSERT_TRUE(turn.has_value());
  for (size_t i = 0; i < m.current.size(); ++i) {
    if (wrong[i]) continue;
    const cv::Point2d truth = m.front[i] ? front_shift : back_shift;
    ASSERT_LT(cv::norm(cv::Point2d(turn->shiftOf(m.current[i], m.previous[i])) - truth), 1.0) << m.current[i];
  }
  EXPECT_TRUE(turn->keepsToOneDepth(cv::Mat(front), kCorners));
}

TEST(SharedTurn, ASurfaceLevelInTheImageIsNoDepthOfARolledView) {
  const cv::Matx33d front = turnedSurface(0.08, 1.0, 0.0, 0.0, {-195.7, 2.0});
  const TwoDepths m = twoDepths(front, turnedSurface(0.08, 1.0, 0.0, 0.0, {-134.9, 1.5}));
  const std::optional<SharedTurn> turn = SharedTurn::fit(m.current, m.previous, kCentre, 1.5);
  ASSERT_TRUE(turn.has_value());
  // The centre's shift of the front, the same for the whole view: 0.08 of the corners' 367 px from
  // the centre off the roll.
  const cv::Matx33d level(1, 0, -195.7, 0, 1, 2.0, 0, 0, 1);
  EXPECT_NEAR(turn->leanFrom(cv::Mat(level), kCorners), 29.4, 0.3);
  EXPECT_LT(turn->leanFrom(cv::Mat(front), kCorners), 0.05);
  EXPECT_FALSE(turn->keepsToOneDepth(cv::Mat(level), kCorners));
  EXPECT_TRUE(turn->keepsToOneDepth(cv::Mat(front), kCorners));
  EXPECT_FALSE(turn->keepsToOneDepth(cv::Mat(front), {{0, 0}, {360, 640}}));
}

TEST(SharedTurn, NoneWhereTooFewMatchesAgreeAcrossTheWay) {
  const TwoDepths m = twoDepths(turnedSurface(0.02, 1.0, 0, 0, {-180, 0}), turnedSurface(0.02, 1.0, 0, 0, {-140, 0}));
  const std::vector<cv::Point2f> few_current(m.current.begin(), m.current.begin() + kMinPairInliers - 1);
  const std::vector<cv::Point2f> few_previous(m.previous.begin(), m.previous.begin() + kMinPairInliers - 1);
  EXPECT_FALSE(SharedTurn::fit(few_current, few_previous, kCentre, 1.5).has_value());
  // Matches that move up and down at random, as unrelated views give them.
  cv::RNG rng(7);
  std::vector<cv::Point2f> scattered(m.previous);
  for (cv::Point2f& p : scattered) p.y = rng.uniform(0.f, 640.f);
  EXPECT_FALSE(SharedTurn::fit(m.current, scattered, kCentre, 1.5).has_value());
  EXPECT_FALSE(SharedTurn::fit(m.current, few_previous, kCentre, 1.5).has_value());
}

}  // namespace
}  // namespace lindqor
