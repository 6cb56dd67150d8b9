// The cameras on real threads: the frame hand-over, start and stop on the session queue and the
// teardown while frames flow. Part of the ThreadSanitizer suites.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "StitchModules/Managers/CameraManager.h"
#include "cameras/Recordings.h"
#include "cameras/VirtualCameras.h"
#include "foundation/TempFolder.h"
#include "platform/devices/ReplayCaptureDevice.h"
#include "platform/devices/CaptureSession.h"
#include "platform/dispatch/SerialQueue.h"
#include "support/Eventually.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

// Blocks inside its first frame until released.
class BlockingDelegate final : public platform::VideoDataOutputSampleBufferDelegate {
 public:
  // Fulfilled from inside the first frame, so a test that waits on it knows the delegate is busy.
  // A promise can be fulfilled only once, which is why captureOutput() does this for the first
  // call alone.
  std::promise<void> entered;
  // Has to be assigned before the delegate is attached, since waiting on a shared_future without a
  // state is undefined.
  std::shared_future<void> release;
  std::atomic<int> calls = 0;
  void captureOutput(platform::VideoDataOutput&, const platform::SampleBuffer&, const platform::CaptureConnection&) override {
    // The counter is raised and tested in one atomic step, so exactly one call blocks. Later calls
    // are only counted, and a stray frame shows up as a wrong count instead of a hang.
    if (calls++ == 0) {
      entered.set_value();
      release.wait();
    }
  }
};

TEST(CameraThreads, DetachingAnOutputWaitsForTheFrameBeingHandedOver) {
  const auto queue = std::make_shared<platform::SerialQueue>("output");
  const auto camera = platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInWideAngleCamera);
  const auto session = platform::CaptureSession::make();
  session->addInput(std::get<std::shared_ptr<platform::CaptureDeviceInput>>(platform::CaptureDeviceInput::make(camera)));
  const auto output = std::make_shared<platform::VideoDataOutput>();
  const auto delegate = std::make_shared<BlockingDelegate>();
  std::promise<void> release;
  delegate->release = release.get_future().share();
  output->setSampleBufferDelegate(delegate, queue);
  session->addOutput(output);
  session->startRunning();
  camera->deliverFrame({1, 30});
  // Without this wait the detach could come before the frame reaches the delegate, and there would
  // be nothing to wait for.
  delegate->entered.get_future().wait();

  std::atomic<bool> detached = false;
  // The detach needs a thread of its own: it blocks until release is fulfilled, and that is done
  // by this thread further down.
  std::thread detacher([&] {
    output->setSampleBufferDelegate({}, nullptr);
    detached = true;
  });
  // The pause can hide a fault but not invent one: as long as the detach does wait, detached stays
  // false however slow the machine is.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(detached) << "the detach must wait for the frame in hand";
  release.set_value();
  detacher.join();
  EXPECT_TRUE(detached);
  camera->deliverFrame({2, 30});  // reaches nobody now
  session->stopRunning();
  // Goes in behind whatever is already queued; the pause after it gives a frame that slipped
  // through time to be counted.
  queue->post([] {});
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(delegate->calls, 1);
}

// Counts the frames of a flow camera, from its output queue.
class FrameCounter final : public CameraManagerDelegate {
 public:
  // Raised on the output queue while the test thread reads it, hence atomic.
  std::atomic<int> frames = 0;
  void cameraManager(CameraManager&, const platform::SampleBuffer&, const platform::CaptureConnection&) override { ++frames; }
  void cameraManager(CameraManager&, const platform::Error&) override {}
  void cameraManagerDidStartRunning(CameraManager&) override {}
  void cameraManagerDidStopRunning(CameraManager&) override {}
};

using test_support::eventually;

TEST(CameraThreads, AFlowCameraOnRealQueuesStartsStopsAndGoesWhileFramesFlow) {
  const auto main = std::make_shared<platform::SerialQueue>("main");
  // Makes the real serial queue the main executor, so main-queue work runs on another thread than
  // the test. That lets the test block on futures below without stalling the work it waits for.
  const platform::ScopedMainExecutor mainScope(main);
  const auto wide = platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInWideAngleCamera);
  const platform::ScopedCaptureDeviceDiscovery cameras(
      std::make_shared<platform::CaptureDeviceDiscovery>(std::vector<std::shared_ptr<platform::CaptureDevice>>{wide}));
  const auto reports = std::make_shared<FrameCounter>();
  auto manager = CameraManager::make(std::make_shared<test::PresetTable>());
  manager->setDelegate(reports);
  std::promise<std::optional<platform::Error>> setUp;
  main->post([&] { manager->setupCamera(CameraManager::CameraConfig::defaultConfig(), [&](auto failure) { setUp.set_value(failure); }); });
  // The get() also keeps setUp alive until the completion, which refers to it, has run.
  ASSERT_FALSE(setUp.get_future().get());

  // Posts 60 requests in all, and each round ends with a start, so the camera must be streaming
  // once they have been worked off. The tasks use manager by reference; the main queue runs them
  // in order, before the task below that resets it.
  for (int round = 0; round < 20; ++round) {
    main->post([&] {
      manager->startRunning();
      manager->stopRunning();
      manager->startRunning();
    });
  }
  ASSERT_TRUE(eventually([&] { return wide->isStreaming(); }));

  std::atomic<bool> stop = false;
  std::atomic<int> delivered = 0;
  // Offers a frame about every millisecond, from before the manager's destruction until well after
  // it. Only those the camera accepted are counted as delivered.
  std::thread frames([&] {
    for (int i = 0; !stop; ++i) {
      if (wide->deliverFrame({i, 30})) ++delivered;
      std::this_thread::sleep_for(1ms);
    }
  });
  EXPECT_TRUE(eventually([&] { return reports->frames >= 3; }));
  std::promise<void> gone;
  // The manager is destroyed on the main queue, where its other calls were made, and while the
  // thread above is still offering frames.
  main->post([&] {
    manager.reset();
    gone.set_value();
  });
  gone.get_future().wait();
  // Read only after the destruction has finished. The frame thread goes on for another 30 ms, time
  // for some 30 attempts, and none of them may raise the count; stopping that thread first would
  // leave nothing to check.
  const int seen = reports->frames;
  std::this_thread::sleep_for(30ms);
  stop = true;
  frames.join();
  EXPECT_EQ(reports->frames, seen) << "no frame after the camera is gone";
  EXPECT_GT(delivered, 0);
}

// A camera whose stream, once running, stops only when the test lets it: as a real camera does, it
// may take its time to stop.
class SlowStoppingCamera final : public platform::CaptureDevice {
 public:
  SlowStoppingCamera() : CaptureDevice(description()) {}

  std::promise<void> stopBegun;
  std::shared_future<void> stopAllowed;
  std::atomic<bool> streaming = false;

  // The sink is ignored: this camera never delivers a frame, and only the order and timing of its
  // starts and stops matter.
  void startStreaming(const platform::StreamRequest&, platform::FrameSink) override {
    streaming = true;
    note("start");
  }
  void stopStreaming() override {
    // Stopping an idle camera neither blocks nor enters the log, so calls() lists only stops that
    // ended a stream.
    if (!streaming) return;
    if (!stopSaid_.exchange(true)) stopBegun.set_value();
    // The stream counts as running, and the stop is not logged, until this wait ends. The future
    // stays ready once allowed, so later stops pass straight through.
    stopAllowed.wait();
    streaming = false;
    note("stop");
  }
  // The stream's starts and stops, in the order they were made.
  std::vector<std::string> calls() const {
    const std::lock_guard lock(callsMutex_);
    return calls_;
  }
  std::optional<platform::SampleBuffer> captureStill() override { return std::nullopt; }

 private:
  void note(std::string call) {
    const std::lock_guard lock(callsMutex_);
    calls_.push_back(std::move(call));
  }
  // Static because the constructor calls it to initialise the base class, before this object's
  // members exist.
  static platform::CaptureDeviceDescription description() {
    platform::CaptureDeviceDescription d;
    d.uniqueID = "slow";
    d.formats = {{{1280, 720}, {{1, 30}}}};
    d.presets = {platform::SessionPreset::hd1280x720};
    return d;
  }
  std::atomic<bool> stopSaid_ = false;  // stopBegun is told of the first stop only
  mutable std::mutex callsMutex_;
  std::vector<std::string> calls_;
};

// A flow camera on a real main queue whose camera stops only when the test allows it.
class SlowStop : public ::testing::Test {
 protected:
  void SetUp() override { slow->stopAllowed = allowStop.get_future().share(); }

  // A camera manager set up and started on the main queue, the camera streaming.
  std::shared_ptr<CameraManager> startedManager() {
    auto manager = CameraManager::make(std::make_shared<test::PresetTable>());
    std::promise<std::optional<platform::Error>> setUp;
    main->post([&] {
      manager->setupCamera(CameraManager::CameraConfig::defaultConfig(), [&](auto failure) { setUp.set_value(failure); });
      manager->startRunning();
    });
    // ASSERT macros cannot be used in a function that returns a value, so a failure is only
    // recorded here; callers check HasFailure() before they go on.
    EXPECT_FALSE(setUp.get_future().get());
    EXPECT_TRUE(eventually([&] { return slow->streaming.load(); }));
    return manager;
  }

  // Members are destroyed in reverse order: the camera discovery goes first, then the main
  // executor's scope, and the queue it refers to last.
  const std::shared_ptr<platform::SerialQueue> main = std::make_shared<platform::SerialQueue>("main");
  const platform::ScopedMainExecutor mainScope{main};
  const std::shared_ptr<SlowStoppingCamera> slow = std::make_shared<SlowStoppingCamera>();
  // Destroying a promise without a value also makes its future ready, so a stop still waiting in
  // the camera can go on when a test ends early.
  std::promise<void> allowStop;
  const platform::ScopedCaptureDeviceDiscovery cameras{
      std::make_shared<platform::CaptureDeviceDiscovery>(std::vector<std::shared_ptr<platform::CaptureDevice>>{slow})};

};

TEST_F(SlowStop, DestroyingTheFlowCameraNeverWaitsForTheSessionToStop) {
  auto manager = startedManager();
  ASSERT_FALSE(HasFailure());
  // Held weakly, since a strong reference here would keep the session alive and hide whether it is
  // released.
  const std::weak_ptr<platform::CaptureSession> session = manager->session();

  std::promise<void> gone;
  main->post([&] {
    manager.reset();
    gone.set_value();
  });
  auto destroyed = gone.get_future();
  // The camera cannot stop before the test allows it: the destruction returns first or never does.
  EXPECT_EQ(destroyed.wait_for(test_support::kHangCeiling), std::future_status::ready) << "the main thread waits for the camera to stop";
  // Makes sure that the stop is under way, so the next check sees a session held by its own
  // stopping and not one whose stop has yet to begin.
  slow->stopBegun.get_future().wait();
  EXPECT_FALSE(session.expired()) << "the session is still stopping";
  allowStop.set_value();
  destroyed.wait();
  EXPECT_TRUE(eventually([&] { return session.expired(); })) << "the session is released once stopped";
  EXPECT_FALSE(slow->streaming);
}

TEST_F(SlowStop, ASecondSetUpNeverWaitsForTheOldSessionToStop) {
  const auto manager = startedManager();
  ASSERT_FALSE(HasFailure());
  const std::weak_ptr<platform::CaptureSession> old = manager->session();

  // A lens switch or a capture set up again, while the old session runs.
  std::promise<std::optional<platform::Error>> secondSetUp;
  std::promise<void> returned;
  // The manager is used again without a stop first: the set-up itself has to retire the running
  // session and put a new one in its place.
  main->post([&] {
    manager->setupCamera(CameraManager::CameraConfig::defaultConfig(), [&](auto failure) { secondSetUp.set_value(failure); });
    manager->startRunning();
    returned.set_value();
  });
  // The camera cannot stop before the test allows it: the set-up returns first or never does.
  ASSERT_EQ(returned.get_future().wait_for(test_support::kHangCeiling), std::future_status::ready)
      << "the main thread waits for the old session to stop";
  slow->stopBegun.get_future().wait();
  EXPECT_FALSE(old.expired()) << "the old session is still stopping";
  // The new session is already in place when setupCamera() has returned, even though the old one
  // still holds the camera.
  const auto now = manager->session();
  ASSERT_NE(now, old.lock());
  EXPECT_EQ(now->outputs().size(), 1u) << "the output went over to the new session at once";
  EXPECT_TRUE(old.lock()->outputs().empty());

  // From here the chain can finish: the old session stops and is released, and only then may the
  // new one start the same camera. The log must read start, stop, start; two starts in a row would
  // mean that both sessions had used the camera at once.
  allowStop.set_value();
  auto setUp = secondSetUp.get_future();
  ASSERT_EQ(setUp.wait_for(test_support::kHangCeiling), std::future_status::ready);
  EXPECT_FALSE(setUp.get());
  EXPECT_TRUE(eventually([&] { return now->isRunning() && old.expired(); }));
  EXPECT_EQ(slow->calls(), (std::vector<std::string>{"start", "stop", "start"})) << "the new session starts after the old one stopped";
  EXPECT_TRUE(slow->streaming);
  main->post([&] { manager->stopRunning(); });
  EXPECT_TRUE(eventually([&] { return !slow->streaming; }));
}

// Counts frames from any thread.
class CountingDelegate final : public platform::VideoDataOutputSampleBufferDelegate {
 public:
  std::atomic<int> frames = 0;
  void captureOutput(platform::VideoDataOutput&, const platform::SampleBuffer&, const platform::CaptureConnection&) override {
    ++frames;
  }
};

TEST(CameraThreads, AReplayCameraPlaysOnItsOwnThreadAndStopsCleanly) {
  const platform::test::TempFolder temp;
  // The recording is NV12 while the output below asks for upright BGRA, so what is recorded
  // differs from what is requested.
  const auto recording = test::writeRecording(test::smallPan(12), temp.path(), shelfsim::RecordingFormat::Nv12);
  for (const bool paced : {false, true}) {
    auto opened = platform::ReplayCaptureDevice::open(recording, {nullptr, paced});
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::ReplayCaptureDevice>>(opened));
    const auto camera = std::get<std::shared_ptr<platform::ReplayCaptureDevice>>(opened);
    const auto session = platform::CaptureSession::make();
    session->addInput(std::get<std::shared_ptr<platform::CaptureDeviceInput>>(platform::CaptureDeviceInput::make(camera)));
    const auto output = std::make_shared<platform::VideoDataOutput>();
    output->setPixelFormat(platform::PixelFormat::bgra);
    output->setVideoOrientation(platform::VideoOrientation::portrait);
    const auto counter = std::make_shared<CountingDelegate>();
    output->setSampleBufferDelegate(counter, std::make_shared<platform::SerialQueue>("output"));
    session->addOutput(output);
    session->startRunning();
    // The recording is made with 12 and the test waits for 15, so playback has to pass the end and
    // begin again.
    EXPECT_TRUE(eventually([&] { return counter->frames >= 15; })) << "paced " << paced;  // past the end, repeating
    session->stopRunning();
    // Detaching waits for a frame in hand, so the count read next is final and any later change
    // means that a frame came after the detach.
    output->setSampleBufferDelegate({}, nullptr);
    const int seen = counter->frames;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(counter->frames, seen);
  }
}

}  // namespace
}  // namespace vantelle
