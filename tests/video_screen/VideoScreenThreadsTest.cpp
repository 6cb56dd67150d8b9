// The video screen's sample queue on real threads: frames from a camera thread, shots and
// withdrawals relayed on the sample queue, events posted to the main queue, while the main thread
// starts, undoes and stops, and the screen goes while frames still arrive. Also run under
// ThreadSanitizer.
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "support/Eventually.h"
#include "video_screen/VideoScreenTest.h"

namespace vantelle::test {
namespace {

using namespace std::chrono_literals;

class VideoScreenThreads : public ::testing::Test {
 protected:
  VideoScreenThreads() {
    motion->setAvailability(platform::MotionAvailability::none());
    model = VideoScreenModel::make(engine);
    model->setCallbacks(host.callbacks());
    model->setDisplay(&display);
    model->viewDidLoad();
    model->startMagnetometerUpdates();
    model->checkCameraPermissions();  // the engine is set up on the sample queue while this thread waits
    EXPECT_TRUE(test_support::eventually([&] { return camera->isStreaming(); }));
  }
  ~VideoScreenThreads() override { stopCamera(); }

  // Delivers frames from a thread of its own until stopCamera.
  void startCamera() {
    cameraThread = std::thread([this] {
      for (std::int64_t frame = 0; !stop.load(); ++frame) {
        camera->deliverFrame({frame, 30});
        std::this_thread::sleep_for(200us);
      }
    });
  }
  void stopCamera() {
    stop = true;
    if (cameraThread.joinable()) cameraThread.join();
  }
  // Runs the main queue until `done` holds; whether it did before the hang ceiling.
  template <class Done>
  bool runMainUntil(Done done) {
    const bool held = test_support::eventually([&] {
      main->drain();
      return done();
    });
    main->drain();
    return held;
  }

  std::shared_ptr<platform::ManualExecutor> main = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope{main};
  std::shared_ptr<platform::FakeCaptureDevice> camera = hdCamera();
  platform::ScopedCaptureDeviceDiscovery discovery{std::make_shared<platform::CaptureDeviceDiscovery>(
      std::vector<std::shared_ptr<platform::CaptureDevice>>{camera})};
  std::shared_ptr<platform::ScriptedMotionSource> motion = std::make_shared<platform::ScriptedMotionSource>();
  platform::ScopedMotionSource motionScope{motion};
  std::shared_ptr<FakeVideoEngine> engine = std::make_shared<FakeVideoEngine>();
  RecordingDisplay display;
  HostRecord host;
  std::shared_ptr<VideoScreenModel> model;
  std::atomic<bool> stop{false};
  std::thread cameraThread;
};

TEST_F(VideoScreenThreads, ShotsAndUndosAreRelayedOnTheSampleQueueWhileTheMainThreadActs) {
  ASSERT_EQ(engine->record().inits.size(), 1u);
  std::vector<std::vector<float>> ready(40, trackedStatus(0, true, 1));
  engine->queueStatuses(std::move(ready));
  startCamera();
  model->didStartTakePhoto();
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(runMainUntil([&] { return host.photoCalls().size() >= static_cast<std::size_t>(4 * (round + 1)); }));
    model->didUndoPhoto();
  }
  ASSERT_TRUE(runMainUntil([&] { return model->stopSwitchValueChanged(); }));
  stopCamera();
  model->pipeline()->runOnQueue([] {});
  main->drain();

  const auto calls = host.photoCalls();
  int kept = 0;
  for (const HostRecord::Photo& call : calls) {
    EXPECT_NE(call.thread, std::this_thread::get_id()) << "relayed on the sample queue, not the main thread";
    kept += call.keep ? 1 : -1;
  }
  EXPECT_GE(calls.size(), 20u);
  EXPECT_EQ(static_cast<std::size_t>(kept), model->pipeline()->shots().size());
  EXPECT_EQ(display.controls.takeCount, kept);
  EXPECT_TRUE(display.controls.finishButtonVisible);
}

TEST_F(VideoScreenThreads, TheScreenGoesWhileFramesStillArrive) {
  engine->queueStatuses(std::vector<std::vector<float>>(1000, trackedStatus(0, true, 1)));
  startCamera();
  model->didStartTakePhoto();
  ASSERT_TRUE(runMainUntil([&] { return host.photoCalls().size() >= 3; }));
  model->setDisplay(nullptr);
  const std::weak_ptr<VideoFramePipeline> pipeline = model->pipeline();
  model.reset();
  // Counted once the screen is gone: frames kept coming until then, each free to take a shot.
  const int stitches = engine->record().stitches;
  ASSERT_TRUE(test_support::eventually([&] { return pipeline.expired(); })) << "released on the sample queue";
  EXPECT_LE(engine->record().stitches, stitches + 1) << "a shot in the engine finishes; no frame queued takes another";
  main->drain();
}

// The screen goes while its sample queue is busy (here: held by the test): the main thread goes on
// at once, the work queued before still runs in its order, and the pipeline goes after it.
TEST_F(VideoScreenThreads, TheScreenGoesWithoutWaitingForItsBusySampleQueue) {
  std::promise<void> gate;
  const std::shared_future<void> opened = gate.get_future().share();
  model->pipeline()->queue()->post([opened] { opened.wait(); });
  engine->queueStatuses(std::vector<std::vector<float>>(10, trackedStatus(0, true, 1)));
  model->didStartTakePhoto();  // the engine's start waits behind the held queue
  const std::string folder = model->pipeline()->cachePath();
  for (std::int64_t frame = 0; frame < 6; ++frame) camera->deliverFrame({frame, 30});
  const std::weak_ptr<VideoFramePipeline> pipeline = model->pipeline();

  // A destruction that waited for the queue would never return: after the hang ceiling the queue is
  // let go, so that the test fails rather than hangs.
  std::atomic<bool> returned = false;
  std::atomic<bool> rescued = false;
  std::thread rescue([&] {
    if (test_support::eventually([&] { return returned.load(); })) return;
    rescued = true;
    gate.set_value();
  });
  model.reset();
  returned = true;
  rescue.join();
  ASSERT_FALSE(rescued) << "the main thread waited for the sample queue";
  EXPECT_FALSE(pipeline.expired()) << "the pipeline stays until the queue has run what it holds";
  EXPECT_TRUE(engine->record().starts.empty());

  gate.set_value();
  ASSERT_TRUE(test_support::eventually([&] { return pipeline.expired(); }));
  EXPECT_EQ(engine->record().starts, std::vector<std::string>{folder}) << "the start queued before still ran";
  EXPECT_EQ(engine->record().tracks, 0) << "no frame of a screen that is gone is tracked";
  EXPECT_TRUE(host.photoCalls().empty());
  main->drain();
}

}  // namespace
}  // namespace vantelle::test
