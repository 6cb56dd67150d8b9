// Whole runs through the exported functions along simulated shelves in depth with repeated
// facings, walked by a person with a phone and driven past by a shelf robot, at the camera's 30
// frames a second and at 4: the keyframes cover the walked shelf, and the truth places every
// keyframe against the one before it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flow/src/lindqor_api.h"
#include "stitcher_test_support.h"
#include "walked_shelf.h"

namespace flowtest {
namespace {

TEST(ShelfWalk, ShelvesInDepthAreCoveredAndEveryKeyframePlaced) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "registration, not synchronisation; minutes under ThreadSanitizer";
#endif
  const std::string config = configJson();
  for (const std::uint64_t seed : {1, 2, 3}) {
    for (const shelfsim::PathKind path : {shelfsim::PathKind::Walk, shelfsim::PathKind::Robot}) {
      for (const double fps : {30.0, 4.0}) {
        SCOPED_TRACE(std::string(shelfsim::pathKindName(path)) + " at " + std::to_string(int(fps)) +
                     " frames a second, seed " + std::to_string(seed));
        // A 3 m gondola 1 m away: facings 3 to 40 cm behind the shelf edge, each product up to
        // three times side by side; a 5 s pass from one end to the other, and the recording ends
        // a second after it.
        const shelfsim::SceneSpec shelf{3000.0, 2200.0, 1.0, shelfsim::kShelfDepth, 3};
        const shelfsim::CameraSpec camera{360, 640, fps, 0.0};
        const shelfsim::Simulation simulation(
            shelfsim::Scene::shelf(seed, shelf), camera,
            shelfsim::presetPath(path, shelf.width_mm, shelf.height_mm, camera, 5.0, seed, {},
                                 {1000.0, shelfsim::kShelfDepth.wall_mm}),
            static_cast<int>(6 * fps), seed);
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
          const std::string pair = "keyframes " + std::to_string(keyframes[i]) + " and " +
                                   std::to_string(keyframes[i + 1]) + ": " + verdicts[i].describe();
          EXPECT_TRUE(verdicts[i].placed()) << pair;
        }
        std::printf("    %s at %d fps, seed %d: %zu keyframes, coverage %.3f, %d misplaced\n",
                    std::string(shelfsim::pathKindName(path)).c_str(), int(fps), int(seed), keyframes.size(), coverage,
                    misplaced);
      }
    }
  }
}

}  // namespace
}  // namespace flowtest
