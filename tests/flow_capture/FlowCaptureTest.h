#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Model/CameraConfig.h"
#include "StitchModules/Managers/StitchFlowAdapter.h"
#include "Utils/LogReporter.h"
#include "cameras/VirtualCameras.h"
#include "flow_capture/FlowCaptureFakes.h"
#include "foundation/TempFolder.h"
#include "platform/devices/ScriptedMotionSource.h"
#include "platform/foundation/Device.h"

namespace vantelle::test {

// A flow capture on a phone of fake cameras, scripted motion and the main and every other queue in
// virtual time, with a fake engine and recorder: the adapter's published pairs and tagged reports.
class FlowCaptureTest : public VirtualCamerasTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the adapter for a host configuration with `stitchingMinCount`, sets its camera up and
  // records what it publishes.
  void make(std::int64_t stitchingMinCount = 0, std::int64_t maxRecordingSecs = 45);
  // The same on `services` (the caches folder is the fixture's).
  void make(StitchFlowAdapter::Services services, std::int64_t stitchingMinCount = 0, std::int64_t maxRecordingSecs = 45);

  // Delivers `frames` camera frames, running the queues after each.
  void deliverFrames(int frames);
  // Steps virtual time forward by `seconds`, running what falls due on every queue.
  void advance(double seconds);

  StitchFlowPhase phase() { return adapter->stateMachine().phase(); }
  const StitchFlowContext& context() { return adapter->stateMachine().context(); }
  // The published phases with repeats of the same phase in a row left out.
  std::vector<StitchFlowPhase> phasePath() const;
  std::vector<std::string> stitchingLogs() const;

  // A phone that films 1920 x 1080, not 4K.
  platform::ScopedDeviceModel model{"iPhone10,4"};
  std::shared_ptr<platform::ScriptedMotionSource> sensors = std::make_shared<platform::ScriptedMotionSource>();
  platform::ScopedMotionSource sensorsScope{sensors};
  platform::test::TempFolder caches;
  std::shared_ptr<FakeFlowEngine> engine = std::make_shared<FakeFlowEngine>();
  std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
  std::shared_ptr<StitchFlowAdapter> adapter;
  std::vector<StitchFlowState> published;
  std::vector<std::pair<std::string, std::string>> taggedLogs;
  platform::MediaTime nextFrameTime{0, 30};

 private:
  platform::Subscription subscription_;
};

}  // namespace vantelle::test
