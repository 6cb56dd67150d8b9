// How shots are registered against the shots before them, branch by branch: when a free-mode
// alignment may place a shot, what the engine does when it may not, and grid mode's loop closure
// and first-row calibration when they skip.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Placements.h"
#include "ShelfWalk.h"
#include "TaskFolder.h"
#include "video/cpp/src/FreePlacement.h"
#include "video/cpp/src/StitchError.h"
#include "video/cpp/src/Stitcher.h"

namespace Retail {
namespace {

using test::facing;
using test::kStepMm;
using video_replay::Replayer;

cv::Matx33d shift(double x, double y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }

TEST(FreePlacement, AnAlignmentIsTrustedOnlyWhereEverythingElsePutsTheShot) {
  const Camera camera(180, 320);
  const cv::Matx33d truth = shift(60, 0);  // prev_from_shot: the shot a third of a view to the right
  const cv::Matx33d mirrored(-1, 0, 240, 0, 1, 0, 0, 0, 1);
  struct Case {
    const char* what;
    FreePlacementEvidence evidence;
    bool trusted;
  };
  const Case cases[] = {
      {"all agree", {truth, 0.99, truth, truth, cv::Matx33d::eye()}, true},
      {"matched and tracked a few pixels off", {truth, 0.99, shift(63, 1), shift(57, -2), cv::Matx33d::eye()}, true},
      {"the alignment scored below loopMinEcc", {truth, 0.79, truth, truth, cv::Matx33d::eye()}, false},
      {"the matched points put it elsewhere", {truth, 0.99, shift(65, 0), truth, cv::Matx33d::eye()}, false},
      {"tracking put it elsewhere", {truth, 0.99, truth, shift(60, 5), cv::Matx33d::eye()}, false},
      {"all agree on a mirror image", {mirrored, 0.99, mirrored, mirrored, cv::Matx33d::eye()}, false},
      {"the chain before it is not valid", {truth, 0.99, truth, truth, mirrored}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trustsAlignment(c.evidence, 0.8, camera), c.trusted) << c.what;
  }
  // Only the overlap counts: a shot a third of a view on shows x = 0 to 120 of itself in prev.
  EXPECT_NEAR(overlapDistance(truth, shift(62, 0), camera), 2.0, 1e-9);
  const cv::Matx33d bent(1, 0, 0, 0, 1, 0, 1e-4, 0, 1);  // moves points the more, the farther right
  const cv::Vec3d farthest = bent * cv::Vec3d(120, 320, 1);
  EXPECT_NEAR(overlapDistance(truth, truth * bent, camera),
              cv::norm(cv::Point2d(120, 320) - cv::Point2d(farthest[0] / farthest[2], farthest[1] / farthest[2])), 1e-6);
}

// A free-mode pan of two steps with an engine whose alignments can never be trusted.
TEST(FreeMode, AShotTheImagesCannotPlaceIsRefusedAndTrackingReturnsToTheLastShot) {
  StitchConfig config = test::walkConfig();
  config.loopMinEcc = 1.01;  // no alignment reaches it
  ASSERT_EQ(Stitcher::shared().init(config), OK);
  const std::string folder = test::freshTaskFolder("refused");
  ASSERT_EQ(Stitcher::shared().start(folder, true), OK);
  const test::ShelfWalk walk(facing(600, 600),
                             {{facing(600, 600), 0.1, 1.0}, {facing(600 + kStepMm, 600), 1.5, 1.0}}, false);
  Replayer replay(walk.samples(), {3, 1000, 1000});
  test::play(walk, replay);

  ASSERT_GE(replay.shots().size(), 2u);
  EXPECT_EQ(replay.shots()[0].code, OK);
  const std::string firstShot = replay.shots()[0].path;
  for (std::size_t i = 1; i < replay.shots().size(); ++i) EXPECT_EQ(replay.shots()[i].code, MATCH_FAILED);
  EXPECT_EQ(test::readInfo(folder)["images"].size(), 1u);
  EXPECT_EQ(replay.engine().getLastImagePath(), firstShot);
  EXPECT_EQ(test::jpegFiles(folder).size(), 2u);  // the first shot and "preview.jpg"
  // A frame a step from the last shot no longer matches it: the user is sent back.
  const auto refusal = std::find_if(replay.frames().begin(), replay.frames().end(),
                                    [&](const video_replay::TrackedFrame& f) { return f.frame == replay.shots()[1].frame; });
  ASSERT_NE(refusal + 1, replay.frames().end());
  EXPECT_EQ((refusal + 1)->code, MATCH_FAILED);
  replay.engine().stop();
  const std::vector<std::string> log = test::logMessages(folder);
  EXPECT_NE(std::find(log.begin(), log.end(), "==> Failed to register the image"), log.end());
}

// Grid mode along the first row: each case changes one setting and expects the lines that say
// which step of the registration was skipped.
TEST(GridMode, LoopClosureAndCalibrationSkips) {
  struct Case {
    const char* what;
    void (*change)(StitchConfig&);
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no alignment is good enough", [](StitchConfig& c) { c.loopMinEcc = 1.01; },
       {"==> Failed to match with last image (#0), ECC = ", "==> Skip pose update due to invalid ECC"}},
      {"no re-posed shot overlaps enough", [](StitchConfig& c) { c.loopMinIoU = 1.01; }, {"==> Invalid IoU ("}},
      {"no distance drift is small enough", [](StitchConfig& c) { c.distanceStep = -1; },
       {"==> Skip distance calibration", "==> Skip all calibration"}},
      {"no yaw drift is small enough",
       [](StitchConfig& c) {
         c.calibrateYaw = true;
         c.yawStep = -1;
       },
       {"==> Delta yaw = ", "==> Skip yaw calibration"}},
  };
  const test::ShelfWalk walk(facing(600, 600),
                             {{facing(600, 600), 0.1, 1.0},
                              {facing(600 + kStepMm, 600), 2.0, 1.0},
                              {facing(600 + 2 * kStepMm, 600), 2.0, 1.0}},
                             true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StitchConfig config = test::walkConfig(true);
    c.change(config);
    ASSERT_EQ(Stitcher::shared().init(config), OK);
    const std::string folder = test::freshTaskFolder("grid_skips");
    ASSERT_EQ(Stitcher::shared().start(folder, false), OK);
    Replayer replay(walk.samples(), {3, 1000, 1000});
    test::play(walk, replay);
    ASSERT_EQ(replay.shots().size(), 3u);
    for (const video_replay::StitchedShot& shot : replay.shots()) EXPECT_EQ(shot.code, OK);
    replay.engine().stop();
    const std::vector<std::string> log = test::logMessages(folder);
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; }))
          << line;
    }
    // The shots keep the poses tracking found: they are still where the shelf is.
    const test::PlacementErrors errors = test::placementErrors(walk, replay, test::readInfo(folder), false);
    for (std::size_t i = 1; i < errors.pairwise.size(); ++i) EXPECT_LT(errors.pairwise[i], 3.0) << "shot " << i;
  }
}

}  // namespace
}  // namespace Retail
