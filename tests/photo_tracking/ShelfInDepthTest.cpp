// The engine walked along simulated shelves in depth, products standing 3 to 40 cm behind the
// shelf edges and repeated side by side, seen from 1.2 m while the camera translates along the
// shelf (a steady pan, a robot, a person walking), at the camera's 30 frames a second and at the
// photo screen's four: the shots cover the walked shelf, and the simulation's judge finds no shot
// and no live registration misplaced. Hard stretches in depth (an empty bay wider than a view, a
// passer-by) are refused or placed. The table walks seeds 1 to 3; PHOTO_DEPTH_SEEDS sweeps others
// ("1-9", "4,7"): rules tuned on the first three must also hold on seeds they were not set on. The
// walks such sweeps found misplacing something stay in the table as found.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ShelfWalk.h"
#include "support/SeedList.h"
#include "support/TestName.h"

namespace {

using photo_tracking_test::ShelfWalk;
using photo_tracking_test::WalkSeries;
using photo_tracking_test::WalkSpec;

constexpr double kMinCoverage = 0.95;

class ShelfInDepth : public ::testing::TestWithParam<WalkSpec> {};

TEST_P(ShelfInDepth, ShotsCoverTheWalkAndNothingIsMisplaced) {
  const ShelfWalk walk(GetParam());
  const WalkSeries series = photo_tracking_test::walkThrough(walk, true);
  auto [from, to] = walk.walked();
  if (walk.spec().blank_band) to = std::min(to, walk.sim().scene().blankBand().x_mm);
  if (walk.spec().passer_by) to = std::min(to, walk.shows(static_cast<int>(0.3 * walk.spec().seconds * walk.fps())).second);
  const double coverage = series.coverage(walk, from, to);
  std::printf("%-40s %2zu shots, %2d refused, %3d hints (%d judged); %4.0f-%4.0f mm covered %.2f\n",
              photo_tracking_test::walkName(GetParam()).c_str(), series.shots.size(), series.refused, series.hints,
              series.live_judged, from, to, coverage);
  for (const std::string& misplaced : series.misplacedShots()) ADD_FAILURE() << misplaced;
  for (const std::string& misplaced : series.live_misplaced) ADD_FAILURE() << "live " << misplaced;
  EXPECT_GE(coverage, kMinCoverage);
}

std::vector<WalkSpec> walks() {
  std::vector<WalkSpec> all;
  for (const std::uint64_t seed : test_support::seedsFrom("PHOTO_DEPTH_SEEDS", {1, 2, 3})) {
    for (const double rate : {30.0, shelfsim::kPhotoScreenRateHz}) {
      const double seconds = rate < 30 ? 24 : 12;
      all.push_back({"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, seconds, rate, seed});
      all.push_back({"robot, depth, repeats", shelfsim::PathKind::Robot, true, 4, false, false, seconds, rate, seed});
      all.push_back({"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, seconds, rate, seed});
    }
    all.push_back({"empty bay, depth", shelfsim::PathKind::PanRight, true, 4, true, false, 24, shelfsim::kPhotoScreenRateHz, seed});
    all.push_back({"passer-by, depth", shelfsim::PathKind::Walk, true, 4, false, true, 24, shelfsim::kPhotoScreenRateHz, seed});
  }
  return all;
}

// Walks on seeds the table does not sweep that misplaced something or fell short, kept as found.
std::vector<WalkSpec> foundWalks() {
  return {
      // Nine matches on one depth carried a shot's fit that left most of the followed corners.
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 12, 30, 11},
      // Seven matches confirmed the shot at half the view's overlap; the series stopped there at 0.34.
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 14},
      // The tracking of a tapped frame went astray, and seven matches lay on its motion by chance.
      {"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 21},
      // Past the empty bay, frames carried through the last one settled between the depths, on no corner of the anchor.
      {"empty bay, depth", shelfsim::PathKind::PanRight, true, 4, true, false, 24, shelfsim::kPhotoScreenRateHz, 29},
      {"empty bay, depth", shelfsim::PathKind::PanRight, true, 4, true, false, 24, shelfsim::kPhotoScreenRateHz, 31},
      // A fit bent to one depth cut the chain back past the view, and every prediction after it missed.
      {"robot, depth, repeats", shelfsim::PathKind::Robot, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 9},
      // A jump between depths set the chain's step to five times the view's pace; every prediction after it missed.
      {"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 9},
      // At a shot's large shift along the shelf too few matches kept to the features' own fit and
      // the views correlated too little, though eight or more lay on the tracked motion: every shot
      // was refused, each retap farther on, until tracking was lost (0.34 to 0.66 covered).
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 13},
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 33},
      {"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 29},
      // Homographies fitted to the corners of one depth bent 20 to 30 pixels beyond them, where no
      // corner showed it and the chain's course did not bend so: live frames strayed beyond the depth range.
      {"passer-by, depth", shelfsim::PathKind::Walk, true, 4, false, true, 24, shelfsim::kPhotoScreenRateHz, 33},
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 12, 30, 24},
      // Twelve matches on one depth agreed with the tracking where they lay and carried a shot 9
      // pixels off, though twice as many of the matches lay on the tracked motion.
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 12, 30, 37},
      // Fits resting on some rows of the view left another band of rows 15 to 25 pixels behind or
      // ahead, beyond what depth moves them, and strayed beyond the depth range there.
      {"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, 12, 30, 14},
      {"robot, depth, repeats", shelfsim::PathKind::Robot, true, 4, false, false, 12, 30, 29},
      {"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, 12, 30, 35},
      {"robot, depth, repeats", shelfsim::PathKind::Robot, true, 4, false, false, 12, 30, 43},
      // A tapped frame looked behind the chain's newest frames, and without them failed to register:
      // the shot showed the frame before instead (tapped at 218, it showed 203), and every shot after
      // it was refused (0.50 covered).
      {"robot, depth, repeats", shelfsim::PathKind::Robot, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 13},
      // Twenty-five matches kept to the features' own fit on one depth, 4 pixels off the tracking on
      // another, where only three lay: every shot was refused until tracking was lost (0.68 covered).
      {"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 59},
      // The corners followed to a tapped frame rested on one depth and bent away from it where none
      // lay, and the eleven matches near them agreed: the shot lay 14 pixels off, where the views
      // correlated far worse than where ECC aligned them.
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 12, 30, 51},
      // Seven matches lay on the right tracked motion beside a features' fit 12 pixels off it, one
      // short of confirming it: every shot from there on was refused (0.68 covered).
      {"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 52},
      // A walk from a standing start lost its view; found again 12.8 pixels on after two frames'
      // time, it was refused against the pace kept since the anchor, the crawl of the first steps
      // (12.6 allowed), and the series stopped at 0.67.
      {"passer-by, depth", shelfsim::PathKind::Walk, true, 4, false, true, 24, shelfsim::kPhotoScreenRateHz, 45},
      // Live fits resting on some corners bent 15 to 30 pixels beyond the depths the others showed,
      // off the chain's course, and their boxes were shown there.
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 12, 30, 30},
      {"empty bay, depth", shelfsim::PathKind::PanRight, true, 4, true, false, 24, shelfsim::kPhotoScreenRateHz, 41},
      // At the walk's last tap 16 to 32 matches lay on the tracked motion, and ECC aligned the
      // views within a pixel of it, but off the followed corners by more than it refines them:
      // the views were taken to dispute the tracking, the last shot was refused (0.84 covered).
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 12},
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 40},
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 50},
      {"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 60},
      // A chain frame whose fit depth bent lay ahead of the next frame by its translation alone
      // (behind it by the view's centre); dropped, the next frame failed to register without it and
      // was refused, and the series fell short (0.71 and 0.52 covered).
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 18},
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 51},
      // A frame whose box was withheld, its fit bent beyond the depths its corners showed, stayed in
      // the chain, and the next frames were carried to the anchor through it: they took its bend over,
      // and their boxes were shown 19 pixels off (empty bay) or on 5 % of the shelf they showed.
      {"empty bay, depth", shelfsim::PathKind::PanRight, true, 4, true, false, 24, shelfsim::kPhotoScreenRateHz, 38},
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 60},
      // Past a frame whose box was withheld, the next one registered against the anchor kept to the
      // course that frame's bend set, and its box and those of the frames carried through it were
      // shown 20 pixels beyond the depth range.
      {"robot, depth, repeats", shelfsim::PathKind::Robot, true, 4, false, false, 12, 30, 80},
      // Homographies kept on corners of some depths bent 10 to 14 pixels beyond the others, off the
      // chain's course, short of what strays for an affine fit: their boxes were shown there, and
      // past an empty bay every frame after them drifted with them (16 to 27 pixels off).
      {"empty bay, depth", shelfsim::PathKind::PanRight, true, 4, true, false, 24, shelfsim::kPhotoScreenRateHz, 71},
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 67},
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 12, 30, 67},
      // A frame whose registration lay behind the chain's newest frames by its translation failed
      // to register without them, and was refused with them gone: the chain, cut back up to a
      // second, predicted the frames after as from the frame just before. A pan at 30 frames a
      // second registered them on a facing 32 pixels back and showed their boxes there, and refused
      // every shot after (0.79 covered); at four frames a second a pan showed boxes 46 pixels off,
      // and another cut its chain back to the anchor and fell short (0.59 covered).
      {"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, 12, 30, 98},
      {"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 82},
      {"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 88},
  };
}

// A walk found placing a shot wrong: a features' fit of 18 matches on no depth, 34 pixels from the
// right tracking, the view moved on by 141 of its 180 pixels, placed a shot 16 pixels off. Refused,
// the shot costs the walk part of its shelf (the taps after it are refused too), which the table
// above would count against it: here only what the walk places is asked.
TEST(ShelfInDepthFound, AShotOnNoDepthIsRefusedRatherThanMisplaced) {
  const ShelfWalk walk({"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 24,
                        shelfsim::kPhotoScreenRateHz, 115});
  const WalkSeries series = photo_tracking_test::walkThrough(walk, true);
  EXPECT_EQ(series.misplacedShots(), std::vector<std::string>{});
  EXPECT_EQ(series.live_misplaced, std::vector<std::string>{});
  EXPECT_GE(series.shots.size(), 2u);
}

std::string testName(const ::testing::TestParamInfo<WalkSpec>& info) {
  return test_support::testNameFrom(photo_tracking_test::walkName(info.param));
}

INSTANTIATE_TEST_SUITE_P(Walks, ShelfInDepth, ::testing::ValuesIn(walks()), testName);
INSTANTIATE_TEST_SUITE_P(Found, ShelfInDepth, ::testing::ValuesIn(foundWalks()), testName);

}  // namespace
