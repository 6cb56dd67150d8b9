// The video engine's one concurrent entry: motion updates and manual-shot requests arrive on their
// own thread while the capture queue sets the engine up, tracks and stitches. Run under
// ThreadSanitizer by ./run tsan.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ShelfWalk.h"
#include "TaskFolder.h"
#include "video/cpp/src/StitchError.h"
#include "video/cpp/src/Stitcher.h"

namespace Retail {
namespace {

// A thread that feeds `values` and asks for a manual shot until it is destroyed.
class MotionThread {
 public:
  explicit MotionThread(std::function<void()> feed) : thread_([this, feed] {
    while (!done_.load()) feed();
  }) {}
  ~MotionThread() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(SensorFeed, IsSafeWhileTheEngineIsSetUpAndTornDown) {
  Stitcher engine;
  StitchConfig config;
  config.withGravity = true;
  config.debugMode = true;  // every sample is also logged while a task runs
  config.panoWidth = config.panoHeight = 320;
  config.previewWidth = 240;
  config.previewHeight = 320;
  config.maxImageNum = 2;
  const std::string folder = test::freshTaskFolder("sensor_feed");
  {
    const std::vector<float> upright{0, 1, 0};
    MotionThread motion([&] {
      engine.updateSensor(upright);
      engine.shootManually();
    });
    for (int round = 0; round < 20; ++round) {
      ASSERT_EQ(engine.init(config), OK);
      ASSERT_EQ(engine.start(folder, true), OK);
      engine.stop();
      ASSERT_EQ(engine.start(folder, true), OK);
      engine.free();
    }
  }
  EXPECT_FALSE(engine.updateSensor(std::vector<float>{0, 1, 0}));  // freed: dropped
}

TEST(SensorFeed, IsSafeWhileTheEngineTracksAndStitches) {
  ASSERT_EQ(Stitcher::shared().init(test::walkConfig()), OK);
  const std::string folder = test::freshTaskFolder("sensor_feed_tracking");
  ASSERT_EQ(Stitcher::shared().start(folder, true), OK);
  const test::ShelfWalk walk(test::facing(600, 600),
                             {{test::facing(600, 600), 0.1, 0.8}, {test::facing(600 + test::kStepMm, 600), 1.0, 0.8}},
                             false);
  video_replay::Replayer replay({}, {3, 1000, 1000});  // the motion thread feeds the samples
  {
    std::atomic<std::size_t> next{0};
    MotionThread motion([&] {
      const std::size_t i = next.fetch_add(1) % walk.samples().size();
      Stitcher::shared().updateSensor(walk.samples()[i].values);
      Stitcher::shared().shootManually();
    });
    test::play(walk, replay);
  }
  ASSERT_FALSE(replay.frames().empty());
  EXPECT_GE(replay.shots().size(), 1u);
  for (const video_replay::StitchedShot& shot : replay.shots()) EXPECT_NE(shot.code, SAVE_FAILED);
}

}  // namespace
}  // namespace Retail
