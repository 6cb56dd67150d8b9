// The flow capture on real threads (run under ThreadSanitizer too): a serial queue as the main
// queue, the platform's queues, a camera delivering from its own thread; stops racing frames in
// flight, and resets racing a stop that composes the panorama.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <shared_mutex>
#include <thread>

#include <gtest/gtest.h>

#include "StitchModules/Managers/FlowStitchManager.h"
#include "StitchModules/Managers/StitchFlowAdapter.h"
#include "Utils/LogReporter.h"
#include "flow_capture/FlowCaptureFakes.h"
#include "foundation/TempFolder.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/Device.h"
#include "shelfsim/simulation.h"
#include "support/Eventually.h"

namespace vantelle {
namespace {

using Phase = StitchFlowPhase;

class FlowCaptureThreadsTest : public ::testing::Test {
 protected:
  // Runs `task` on the main queue and returns its value.
  template <class Task>
  auto onMain(Task task) {
    std::packaged_task<decltype(task())()> packaged(std::move(task));
    auto result = packaged.get_future();
    main->post([&packaged] { packaged(); });
    return result.get();
  }

  // Waits until `done` holds on the main queue; false at the hang ceiling.
  template <class Done>
  bool waitUntil(Done done) {
    return test_support::eventually([&] { return onMain(done); });
  }

  std::shared_ptr<platform::SerialQueue> main = std::make_shared<platform::SerialQueue>("main");
  platform::ScopedMainExecutor mainScope{main};
  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ThreadQueueProvider>()};
  platform::ScopedDeviceModel model{"iPhone10,4"};  // 1920 x 1080 frames
  std::shared_ptr<platform::FakeCaptureDevice> wide =
      platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInWideAngleCamera, "wide");
  platform::ScopedCaptureDeviceDiscovery discovery{std::make_shared<platform::CaptureDeviceDiscovery>(
      std::vector<std::shared_ptr<platform::CaptureDevice>>{wide}, platform::AuthorizationStatus::authorized,
      [] { return true; })};
  platform::test::TempFolder caches;
};

TEST_F(FlowCaptureThreadsTest, StopsRaceFramesInFlightAndNoFrameFollowsTheFinish) {
  const auto engine = std::make_shared<test::FakeFlowEngine>();
  engine->answer = [](const lindqor::NSFrameDataInput& input) { return test::engineAnswer(input, true, {0.1f, 0.1f, 0.2f, 0.2f}); };
  engine->result = test::stitchResult(2, {1, 0, 0, 0, 1, 0, 0, 0, 1}, "/capture/panorama.jpg");
  const auto recorder = std::make_shared<test::FakeRecorder>();
  auto adapter = onMain([&] {
    StitchFlowAdapter::Services services;
    services.engine = engine;
    services.recorder = recorder;
    services.caches = caches.path();
    auto made = StitchFlowAdapter::make(CameraConfig{}, services);
    made->cameraManager()->setupCamera(CameraManager::CameraConfig::defaultConfig(), [](auto) {});
    made->cameraManager()->createPreviewLayer({0, 0, 390, 844});
    made->cameraManager()->startRunning();
    return made;
  });
  std::atomic<bool> filming = true;
  std::thread camera([&] {
    for (std::int64_t k = 0; filming; ++k) {
      wide->deliverFrame({k, 30});
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  for (int capture = 0; capture < 4; ++capture) {
    SCOPED_TRACE(capture);
    onMain([&] { adapter->startRecording(); return 0; });
    ASSERT_TRUE(waitUntil([&] {
      const auto& recording = adapter->stateMachine().context().recording;
      return recording && recording->takeImages.size() >= 2;
    }));
    onMain([&] { adapter->stateMachine().send(StitchFlowEvent::stopRecording()); return 0; });
    ASSERT_TRUE(waitUntil([&] { return adapter->stateMachine().phase() == Phase::completed; }));
    EXPECT_EQ(recorder->calls().framesAfterFinish, 0);
    onMain([&] { adapter->stateMachine().send(StitchFlowEvent::reset()); return 0; });
  }
  filming = false;
  camera.join();
  onMain([&] { adapter.reset(); return 0; });
}

// A flow engine whose reset, like the bridge's, waits for a frame inside the engine; the test holds its
// frames, or its reset itself (as a stop's worker that is slow to notice), until it lets them go.
class HeldEngine final : public FlowEngine {
 public:
  enum class Hold { frame, reset };

  HeldEngine(Hold hold, std::shared_future<void> released, std::shared_ptr<std::atomic<int>> resets)
      : hold_(hold), released_(std::move(released)), resets_(std::move(resets)) {}

  std::promise<void> frameEntered;

  void setDelegate(std::weak_ptr<FlowStitchManagerDelegate>) override {}
  bool initialize(const std::string&) override { return true; }
  void resetAndReinitialize(BeforeSetUp beforeSetUp) override {
    setIsStitching(false);
    if (beforeSetUp) beforeSetUp([] {});
  }
  bool start(float) override { return true; }
  bool stop() override { return true; }
  void reset() override {
    const std::unique_lock lock(busy_);
    if (hold_ == Hold::reset) released_.wait();
    ++*resets_;
  }
  std::optional<lindqor::NSFrameDataOutput> processFrame(const lindqor::NSFrameDataInput&) override {
    const std::shared_lock lock(busy_);
    if (hold_ == Hold::frame && !entered_.exchange(true)) {
      frameEntered.set_value();
      released_.wait();
    }
    return std::nullopt;
  }

 private:
  const Hold hold_;
  const std::shared_future<void> released_;
  const std::shared_ptr<std::atomic<int>> resets_;  // outlives the engine
  std::shared_mutex busy_;  // shared by frames, taken whole by a reset
  std::atomic<bool> entered_ = false;
};

TEST_F(FlowCaptureThreadsTest, DestroyingTheAdapterNeverWaitsForTheEngine) {
  for (const auto hold : {HeldEngine::Hold::frame, HeldEngine::Hold::reset}) {
    SCOPED_TRACE(hold == HeldEngine::Hold::frame ? "a frame inside the engine" : "the engine's reset held");
    std::promise<void> release;
    const auto resets = std::make_shared<std::atomic<int>>(0);
    auto engine = std::make_shared<HeldEngine>(hold, release.get_future().share(), resets);
    const std::weak_ptr<HeldEngine> engineLeft = engine;
    auto adapter = onMain([&] {
      StitchFlowAdapter::Services services;
      services.engine = engine;
      services.recorder = std::make_shared<test::FakeRecorder>();
      services.caches = caches.path();
      auto made = StitchFlowAdapter::make(CameraConfig{}, services);
      made->cameraManager()->setupCamera(CameraManager::CameraConfig::defaultConfig(), [](auto) {});
      made->cameraManager()->startRunning();
      made->startRecording();
      return made;
    });
    if (hold == HeldEngine::Hold::frame) {
      auto entered = engine->frameEntered.get_future();
      for (std::int64_t k = 0; entered.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready; ++k) {
        wide->deliverFrame({k, 30});
      }
    }
    engine.reset();

    std::promise<void> gone;
    main->post([&] {
      adapter.reset();
      gone.set_value();
    });
    auto destroyed = gone.get_future();
    // The engine cannot go on before the test lets it: the destruction returns first or never does.
    EXPECT_EQ(destroyed.wait_for(test_support::kHangCeiling), std::future_status::ready)
        << "the main thread waits for the engine";
    EXPECT_FALSE(engineLeft.expired());
    EXPECT_EQ(*resets, 0);
    release.set_value();
    destroyed.wait();
    // The reset runs once the engine lets it, and then nothing holds the engine any more.
    EXPECT_TRUE(waitUntil([&] { return engineLeft.expired(); }));
    EXPECT_EQ(*resets, 1);
  }
}

// Frames of a shelf pan for the real engine.
std::vector<lindqor::NSFrameDataInput> panFrames(int count) {
  shelfsim::SimulationSpec spec;
  spec.camera = {360, 640, 15.0, 0.0};
  spec.frames = count;
  spec.scene = {1400.0, 1600.0, 2.0};
  const shelfsim::Simulation simulation(spec);
  std::vector<lindqor::NSFrameDataInput> frames;
  for (int k = 0; k < count; ++k) {
    const cv::Mat nv12 = simulation.renderNv12(simulation.frame(k));
    lindqor::NSFrameDataInput input;
    input.setBufferFormat(1);
    input.setFrameWidth(nv12.cols);
    input.setFrameHeight(nv12.rows * 2 / 3);
    input.setFrameTimestamp(k * 1000 / 15);
    input.setFrameBufferData(std::vector<std::uint8_t>(nv12.datastart, nv12.dataend));
    frames.push_back(std::move(input));
  }
  return frames;
}

// Hears the engine on the main queue.
struct Outcomes : FlowStitchManagerDelegate {
  std::atomic<int> results = 0;
  std::atomic<int> errors = 0;
  void flowStitchDidProduceResult(const lindqor::NSStitchOutput&) override { ++results; }
  void flowStitchDidFailWithError(std::int64_t) override { ++errors; }
};

TEST_F(FlowCaptureThreadsTest, AResetWhileTheStopComposesEndsTheRunWithoutResult) {
  static const std::vector<lindqor::NSFrameDataInput> frames = panFrames(60);
  const auto outcomes = std::make_shared<Outcomes>();
  const std::string capture = (caches.path() / "capture").string();
  auto manager = onMain([&] {
    auto made = FlowStitchManager::make(FlowStitchConfigManager::shared());
    made->setDelegate(outcomes);
    EXPECT_TRUE(made->initialize(capture));
    return made;
  });
  for (int cycle = 0; cycle < 4; ++cycle) {
    SCOPED_TRACE(cycle);
    // The set-up after the previous reset lands 0.1 s after it, later on a loaded machine.
    ASSERT_TRUE(waitUntil([&] { return manager->start(1.0f); }));
    std::vector<std::string> keyframes;
    for (const auto& frame : frames) {
      const auto answer = manager->processFrame(frame);
      if (answer && answer->isKeyframe()) keyframes.push_back(answer->localPath());
    }
    ASSERT_GE(keyframes.size(), 3u);
    const int resultsBefore = outcomes->results;
    // The adapter's stop step on a background queue, its reset on the main queue a moment later.
    auto stopping = std::async(std::launch::async, [&] { return manager->stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * cycle));
    onMain([&] { manager->resetAndReinitialize({}); return 0; });
    // Whether the stop composed, was abandoned, or began only after the whole reset (a loaded
    // machine) and found nothing to stop, it returns and reports nothing.
    (void)stopping.get();
    onMain([] { return 0; });  // what the stop posted has run
    EXPECT_EQ(outcomes->errors, 0);
    if (outcomes->results == resultsBefore) {
      for (const auto& file : keyframes) EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
    // Set up again 0.2 s after the reset.
    ASSERT_TRUE(waitUntil([&] { return manager->start(1.0f) && (manager->reset(), true); }));
    onMain([&] { manager->resetAndReinitialize({}); return 0; });
  }
  onMain([&] { manager.reset(); return 0; });
}

}  // namespace
}  // namespace vantelle
