/*
 * Builds a capture adapter over fakes, drives it in virtual time and keeps what it publishes and
 * logs for the tests to compare. SetUp() hooks the tagged log before make() creates the adapter,
 * subscribes to its states and starts the camera. From then on deliverFrames() and advance() move
 * the capture on, settling the queues after every step, and phasePath() and stitchingLogs()
 * condense what was collected.
 */
#include "flow_capture/FlowCaptureTest.h"

#include <algorithm>
#include <chrono>

namespace vantelle::test {

void FlowCaptureTest::SetUp() {
  VirtualCamerasTest::SetUp();
  LogReporter::shared().setOnTaggedLog(
      [this](const std::string& tag, const std::string& message) { taggedLogs.emplace_back(tag, message); });
}

void FlowCaptureTest::TearDown() {
  subscription_ = {};
  // The adapter's end can queue work, so settle() runs it while the log hook, which captures the
  // fixture, is still in place.
  adapter.reset();
  settle();
  LogReporter::shared().setOnTaggedLog({});
}

void FlowCaptureTest::make(std::int64_t stitchingMinCount, std::int64_t maxRecordingSecs) {
  StitchFlowAdapter::Services services;
  services.engine = engine;
  services.recorder = recorder;
  make(std::move(services), stitchingMinCount, maxRecordingSecs);
}

void FlowCaptureTest::make(StitchFlowAdapter::Services services, std::int64_t stitchingMinCount,
                           std::int64_t maxRecordingSecs) {
  CameraConfig config;
  config.stitchingMinCount = stitchingMinCount;
  config.maxRecordingSecs = maxRecordingSecs;
  services.caches = caches.path();
  adapter = StitchFlowAdapter::make(config, services);
  subscription_ = adapter->statePublisher().subscribe([this](const StitchFlowState& state) { published.push_back(state); });
  adapter->cameraManager()->setupCamera(CameraManager::CameraConfig::defaultConfig(), [](auto failure) {
    ASSERT_FALSE(failure) << failure->localizedDescription;
  });
  adapter->cameraManager()->startRunning();
  settle();
}

void FlowCaptureTest::deliverFrames(int frames) {
  for (int k = 0; k < frames; ++k) {
    EXPECT_TRUE(wide->deliverFrame(nextFrameTime)) << "the camera does not stream";
    // The time runs on across calls, so later frames of a test do not repeat a time.
    ++nextFrameTime.value;
    settle();
  }
}

void FlowCaptureTest::advance(double seconds) {
  // Short steps let work hop between the main and the other queues near its due time: 0.25 s runs
  // as 100, 100 and 50 ms.
  const auto step = std::chrono::milliseconds(100);
  for (auto left = platform::durationFromSeconds(seconds); left > platform::Duration::zero(); left -= step) {
    main->advance(std::min<platform::Duration>(step, left));
    queues->advance(std::min<platform::Duration>(step, left));
    settle();
  }
}

std::vector<StitchFlowPhase> FlowCaptureTest::phasePath() const {
  std::vector<StitchFlowPhase> path;
  for (const auto& state : published) {
    if (path.empty() || path.back() != state.phase) path.push_back(state.phase);
  }
  return path;
}

std::vector<std::string> FlowCaptureTest::stitchingLogs() const {
  std::vector<std::string> texts;
  for (const auto& [tag, message] : taggedLogs) {
    if (tag == "SDK_Stitching") texts.push_back(message);
  }
  return texts;
}

}  // namespace vantelle::test
