// The engine on the stretches of a flat shelf that break registration, against the simulation's
// truth: a blank band wider than a view, a passer-by close to the camera, a walk that turns back; at
// the camera's 30 frames a second and at the photo screen's four (shelves in depth:
// ShelfInDepthTest). Every shot is refused or placed (the simulation's judge), no hint box handed out
// is off by more than 3 pixels, the shots cover the part of the walk the hard stretch leaves clean,
// and every run repeats the first byte for byte, whatever the thread count.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include "ShelfWalk.h"
#include "support/TestName.h"

namespace {

using photo_tracking_test::ShelfWalk;
using photo_tracking_test::WalkSeries;
using photo_tracking_test::WalkSpec;

// The share of the clean part of a walk the shots must show.
constexpr double kMinCoverage = 0.95;

// The part of the walk the hard stretch leaves clean: what lies before it. Beyond a blank band
// wider than a view no shot can overlap the one before; a passer-by in the last shot leaves nothing
// of it to follow. Past either, the series goes on only when it can, and never misplaced.
std::pair<double, double> cleanPart(const ShelfWalk& walk) {
  auto [from, to] = walk.walked();
  if (walk.spec().blank_band) to = std::min(to, walk.sim().scene().blankBand().x_mm);
  if (walk.spec().passer_by) to = std::min(to, walk.shows(static_cast<int>(0.3 * walk.spec().seconds * walk.fps())).second);
  return {from, to};
}

class HardStretch : public ::testing::TestWithParam<WalkSpec> {};

TEST_P(HardStretch, EveryShotPlacedOrRefusedHintsWithinThreeTheCleanPartCoveredTheSameBytesEveryRun) {
  const ShelfWalk walk(GetParam());
  const int threads = cv::getNumThreads();
  const WalkSeries first = photo_tracking_test::walkThrough(walk);
  const auto [from, to] = cleanPart(walk);
  const double coverage = first.coverage(walk, from, to);
  double worst_corner = 0;
  for (const auto& shot : first.shots) worst_corner = std::max(worst_corner, shot.corner_error);
  const auto [start, end] = walk.walked();
  std::printf("%-32s %2zu shots, %2d refused, %3d hints; clean part %4.0f-%4.0f mm covered %.2f, the walk %.2f; worst hint "
              "%.2f px (%s); worst shot corner %.2f px\n",
              photo_tracking_test::walkName(GetParam()).c_str(), first.shots.size(), first.refused, first.hints, from, to,
              coverage, first.coverage(walk, start, end), first.worst_hint, first.worst_hint_at.c_str(), worst_corner);
  for (const std::string& misplaced : first.misplacedShots()) ADD_FAILURE() << misplaced;
  EXPECT_LE(first.worst_hint, 3.0) << first.worst_hint_at;
  EXPECT_GE(coverage, kMinCoverage);

  for (const int n : {1, 3}) {
    cv::setNumThreads(n);
    const WalkSeries again = photo_tracking_test::walkThrough(walk);
    EXPECT_EQ(again.answers, first.answers) << n << " threads";
    EXPECT_TRUE(again.panorama == first.panorama) << n << " threads";
  }
  cv::setNumThreads(threads);
}

std::vector<WalkSpec> stretches() {
  // Walks a user holding a phone can follow at four frames a second; at 30, the stretches come quicker.
  std::vector<WalkSpec> all;
  for (const std::uint64_t seed : {1, 2, 3}) {
    for (const double rate : {30.0, shelfsim::kPhotoScreenRateHz}) {
      const double seconds = rate < 30 ? 20 : 10;
      all.push_back({"blank band", shelfsim::PathKind::PanRight, false, 1, true, false, seconds, rate, seed});
      all.push_back({"passer-by", shelfsim::PathKind::PanRight, false, 1, false, true, seconds, rate, seed});
    }
    all.push_back({"back and forth", shelfsim::PathKind::BackAndForth, false, 1, false, false, 30, shelfsim::kPhotoScreenRateHz, seed});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Walks, HardStretch, ::testing::ValuesIn(stretches()), [](const auto& info) {
  return test_support::testNameFrom(photo_tracking_test::walkName(info.param));
});

}  // namespace
