// Whole runs through the exported functions along simulated shelves in depth with repeated
// facings, walked by a person with a phone and driven past by a shelf robot, at the camera's 30
// frames a second and at 4: the keyframes cover the walked shelf, and the truth places every
// keyframe against the one before it. The table walks seeds 1 to 3; FLOW_WALK_SEEDS sweeps others
// ("4-12", "4,7"): rules tuned on the first three must also hold on seeds they were not set on. The
// walks such sweeps found misplacing a pair or losing the run stay in the table as found.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flow/src/lindqor_api.h"
#include "stitcher_test_support.h"
#include "support/SeedList.h"
#include "support/TestName.h"
#include "walked_shelf.h"

namespace flowtest {
namespace {

// One pass along the shelf: who moves the camera, how many frames a second it keeps, and the seed of
// the shelf, the path's wobble and the camera's noise.
struct ShelfPass {
  shelfsim::PathKind path;
  double fps;
  std::uint64_t seed;
};

std::string passName(const ShelfPass& pass) {
  return std::string(shelfsim::pathKindName(pass.path)) + " at " + std::to_string(int(pass.fps)) +
         " frames a second, seed " + std::to_string(pass.seed);
}

void PrintTo(const ShelfPass& pass, std::ostream* out) { *out << passName(pass); }

class ShelfWalk : public ::testing::TestWithParam<ShelfPass> {};

TEST_P(ShelfWalk, ShelvesInDepthAreCoveredAndEveryKeyframePlaced) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "registration, not synchronisation; minutes under ThreadSanitizer";
#endif
  const ShelfPass& pass = GetParam();
  const std::string config = configJson();
  // A 3 m gondola 1 m away: facings 3 to 40 cm behind the shelf edge, each product up to three times
  // side by side; a 5 s pass from one end to the other, and the recording ends a second after it.
  const shelfsim::SceneSpec shelf{3000.0, 2200.0, 1.0, shelfsim::kShelfDepth, 3};
  const shelfsim::CameraSpec camera{360, 640, pass.fps, 0.0};
  const shelfsim::Simulation simulation(
      shelfsim::Scene::shelf(pass.seed, shelf), camera,
      shelfsim::presetPath(pass.path, shelf.width_mm, shelf.height_mm, camera, 5.0, pass.seed, {},
                           {1000.0, shelfsim::kShelfDepth.wall_mm}),
      static_cast<int>(6 * pass.fps), pass.seed);
  const ShelfPan pan(simulation);

  CallbackLog::clear();
  const ScratchFolder scratch;
  const StitcherHandle handle = initStitcherFromBuffer(
      reinterpret_cast<const unsigned char*>(config.data()), config.size(), scratch.path().c_str(),
      CallbackLog::onReset, CallbackLog::onResult, CallbackLog::onError);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(startStitcher(handle, 1.0f), 0);
  std::vector<int> keyframes;
  for (int k = 0; k < pan.size(); ++k) {
    const FrameDataInput input =
        nv12Input(pan.nv12(k), static_cast<int64_t>(std::llround(simulation.frame(k).t_s * 1000)));
    Answer answer;
    EXPECT_EQ(processFrame(handle, &input, &answer.record), 0) << "frame " << k;
    if (answer.record.isKeyframe) keyframes.push_back(k);
  }
  ASSERT_EQ(stopStitcher(handle), 0);
  ASSERT_EQ(releaseStitcher(handle), 0);

  EXPECT_TRUE(CallbackLog::codes().empty());
  const std::vector<Delivered> results = CallbackLog::results();
  ASSERT_EQ(results.size(), 1u);
  const double coverage = walkedShelfCoverage(simulation, keyframes);
  EXPECT_GE(coverage, 0.95) << keyframes.size() << " keyframes";
  const std::vector<shelfsim::Placement> verdicts =
      judgeKeyframePairs(simulation, keyframes, results.front().homographies, 1.0);
  ASSERT_EQ(verdicts.size() + 1, keyframes.size());
  int misplaced = 0;
  for (size_t i = 0; i < verdicts.size(); ++i) {
    misplaced += !verdicts[i].placed();
    EXPECT_TRUE(verdicts[i].placed()) << "keyframes " << keyframes[i] << " and " << keyframes[i + 1] << ": "
                                      << verdicts[i].describe();
  }
  std::printf("    %s: %zu keyframes, coverage %.3f, %d misplaced\n", passName(pass).c_str(), keyframes.size(),
              coverage, misplaced);
}

std::vector<ShelfPass> passes() {
  std::vector<ShelfPass> all;
  for (const std::uint64_t seed : test_support::seedsFrom("FLOW_WALK_SEEDS", {1, 2, 3}))
    for (const shelfsim::PathKind path : {shelfsim::PathKind::Walk, shelfsim::PathKind::Robot})
      for (const double fps : {30.0, 4.0}) all.push_back({path, fps, seed});
  return all;
}

// Passes on seeds the table does not sweep that misplaced a pair or lost the run, kept as found.
std::vector<ShelfPass> foundPasses() {
  return {
      // Tracking lost the scene as the walk sped up and took the slower step on: the good pair
      // from the first keyframe lay beyond its slack, and the run was refused.
      {shelfsim::PathKind::Walk, 4.0, 4},
      // Tracking lost the scene for three frames and fell a facing short; a repeated facing's
      // matches went its way and placed keyframes 13 and 17 between the depths.
      {shelfsim::PathKind::Walk, 4.0, 11},
      // The homography of keyframes 10 and 14 explained a third fewer matches than the affine fit
      // and leaned off every depth; no surface's consensus went with tracking across the view.
      {shelfsim::PathKind::Walk, 4.0, 16},
      // An affine fit that explained more matches yet only one stretch of facings took the
      // homography's place, and the pass was refused.
      {shelfsim::PathKind::Walk, 30.0, 30},
      // The mean motion of the corners fell nearly half short of the scene's and spaced keyframes
      // 9 and 16 two thirds of a view apart; a repeated facing placed them.
      {shelfsim::PathKind::Robot, 4.0, 19},
      // The same shortfall spaced keyframes 6 and 12 so far apart that the fit took a repeated
      // facing one pitch off, still within tracking's slack.
      {shelfsim::PathKind::Walk, 4.0, 28},
      // The same shortfall left keyframes 9 and 14 with too little overlap for any valid model,
      // and the run was refused.
      {shelfsim::PathKind::Walk, 4.0, 25},
      // A frame whose scene was lost counted a third of its step, and the rest at the pass's end
      // came short of the share that makes a keyframe: the last stretch went uncovered.
      {shelfsim::PathKind::Walk, 4.0, 29},
      // The surface of keyframes 13 and 17 that two thousand draws found ran through two narrow
      // facings at different depths, leaning 45 px across the view, and placed the pair.
      {shelfsim::PathKind::Robot, 4.0, 22},
      // Searched for from standing still, the corners of frame 15 settled on a repeated facing's
      // copy 59 px from the scene's step; and the front edges of keyframes 0 and 6, level and 1.3
      // times as far as tracking's step, lay 0.7 px beyond tracking's slack, and the run was refused.
      {shelfsim::PathKind::Walk, 4.0, 38},
      // Searched for from the scene's latest step alone, the corners of a sudden stop followed a
      // repeated facing's copy 101 px away: the search from standing still, which more corners
      // agree on, must win.
      {shelfsim::PathKind::Walk, 4.0, 32},
      // The widest surface of keyframes 106 and 143 was the shelf edges' strips, a fourteenth of
      // the overlap, 65 px of parallax in front of the back wall: the draws' consensus of 71
      // matches put a third of the strips' pixels 1.5 to 1.9 px off, while the level surface of
      // 86 matches, leaning as little, stayed on them.
      {shelfsim::PathKind::Walk, 30.0, 37},
      // The level surface of keyframes 42 and 73 followed a repeated facing a pitch behind the
      // back of the shelf, a third short of tracking's step, yet within its slack.
      {shelfsim::PathKind::Walk, 30.0, 189},
      // The draws' consensus of keyframes 0 and 5 (54 matches) leaned out of tracking's way and was
      // turned away; the pair fell back to its own fit, which blended the depths, where a level
      // surface of 48 matches stood on one.
      {shelfsim::PathKind::Walk, 4.0, 167},
      // The level surface of keyframes 10 and 14 lagged tracking by a third and the pair fell back
      // to its own fit, where the draws' consensus of as many matches went with tracking.
      {shelfsim::PathKind::Walk, 4.0, 142},
      // The fit of one pair of keyframes blended the depths and found too few of the
      // overlap's cells to back it, nor did the matches it left out, and the run was refused,
      // though a surface of the matches that moved as tracking saw the scene went with it.
      {shelfsim::PathKind::Walk, 30.0, 148},
      {shelfsim::PathKind::Robot, 30.0, 214},
      // The hand rolled the phone: the matches of keyframes 40 and 68 that shared one shift were no
      // depth, and the draws' consensus leaned 52 px across the view where the front edges' 47
      // matches, sharing one shift once the roll was taken out, stood on the front.
      {shelfsim::PathKind::Walk, 30.0, 69},
      // The phone swung between two keyframes: the matches that shared one shift were a band
      // across the depths, leaning 36 px, the draws' consensus leaned 60 px, neither went with
      // tracking across the view, and the run was refused. Taken out the swing, the front's 55
      // matches share one shift.
      {shelfsim::PathKind::Walk, 30.0, 216},
      // The draws' consensus of keyframes 9 and 13 (75 matches) leaned 32 px across the view, a blend
      // of depths, where a level surface of 63 stood on the front edges: too few by the tenth that
      // weighs two surfaces of one depth against each other.
      {shelfsim::PathKind::Robot, 4.0, 141},
      // Both at once: taken out the roll, the front's 54 matches of keyframes 11 and 15 shared one
      // shift, four fifths of the consensus's 67, which leaned 45 px across the depths.
      {shelfsim::PathKind::Walk, 4.0, 373},
      // The widest depth of keyframes 0 and 5 (62 matches) lay a pitch behind the back of the shelf
      // and lagged tracking, the draws' consensus leaned 90 px across the view, and the pair fell
      // back to its own fit, which blended the depths; the next depth (55 matches) stood on the shelf.
      {shelfsim::PathKind::Walk, 4.0, 306},
      // The widest depth of one pair (81 matches) lagged tracking by a third, the draws' consensus
      // leaned 47 px, and the run was refused; the next depth (69 matches) went with tracking.
      {shelfsim::PathKind::Walk, 30.0, 311},
      // Neither the widest depth nor the draws' consensus of one pair stood, nor a further depth
      // grouped under the turn of all the matches, and the run was refused; grouped under the turn
      // of the matches left, a further depth stands.
      {shelfsim::PathKind::Walk, 30.0, 400},
  };
}

std::string testName(const ::testing::TestParamInfo<ShelfPass>& info) {
  return test_support::testNameFrom(passName(info.param));
}

INSTANTIATE_TEST_SUITE_P(Passes, ShelfWalk, ::testing::ValuesIn(passes()), testName);
INSTANTIATE_TEST_SUITE_P(Found, ShelfWalk, ::testing::ValuesIn(foundPasses()), testName);

}  // namespace
}  // namespace flowtest
