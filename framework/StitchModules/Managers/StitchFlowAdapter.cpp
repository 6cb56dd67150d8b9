/*
 * Builds a flow capture session around its services and takes it apart again. make() fills in
 * absent services, constructs the adapter and only then runs setUp(), since the weak references
 * given to the services need an owning shared_ptr. Afterwards application notifications, motion
 * warnings and startRecording() become events for stateMachine_, whose updates return through
 * transition(). sessionPaths_ ties folder preparation, recording start and teardown together.
 */
#include "StitchModules/Managers/StitchFlowAdapter.h"

#include <system_error>

#include "StitchModules/Managers/FlowStitchManager.h"
#include "StitchModules/Managers/FlowStitchingInfo.h"
#include "Tools/RecordingManager.h"
#include "Tools/SDKCrashHandler.h"
#include "Utils/ImageUtils.h"
#include "Utils/LogReporter.h"
#include "Utils/NotificationNames.h"
#include "platform/dispatch/DateFormat.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

namespace vantelle {
namespace {

// The longest a stitching run is waited for before a hint, and before it counts as failed, in seconds.
constexpr double kLongWait = 10.0;
constexpr double kMaxWait = 60.0;

}  // namespace

std::shared_ptr<StitchFlowAdapter> StitchFlowAdapter::make(const CameraConfig& cameraConfig, Services services) {
  // Settings come first because the default engine and the default camera are both built on this
  // same store.
  if (!services.settings) services.settings = FlowStitchConfigManager::shared();
  if (!services.engine) services.engine = FlowStitchManager::make(services.settings);
  if (!services.recorder) services.recorder = std::make_shared<RecordingManager>();
  if (!services.camera) services.camera = CameraManager::make(services.settings);
  // Tests the optional, not the path: an empty path passed in on purpose stays empty, and
  // prepareCaptureFolder() then creates nothing.
  if (!services.caches) services.caches = platform::Paths::shared().caches();
  std::shared_ptr<StitchFlowAdapter> adapter(new StitchFlowAdapter(cameraConfig, std::move(services)));
  adapter->setUp();
  return adapter;
}

// Dereferences services.caches, so it relies on make() having filled it.
StitchFlowAdapter::StitchFlowAdapter(const CameraConfig& cameraConfig, Services services)
    : settings_(std::move(services.settings)),
      flowStitchManager_(std::move(services.engine)),
      cameraManager_(std::move(services.camera)),
      recordingManager_(std::move(services.recorder)),
      recordingTimerManager_(TimerManager::make(cameraConfig.maxRecordingSecs)),
      delayedTaskManager_(DelayedTaskManager::make(kLongWait, kMaxWait)),
      stitchingMinCount_(cameraConfig.stitchingMinCount),
      caches_(std::move(*services.caches)) {}

void StitchFlowAdapter::setUp() {
  const std::weak_ptr<StitchFlowAdapter> weak = weak_from_this();
  // Captured weakly: the adapter owns the machine that holds this callback, so a strong capture
  // would keep both alive forever.
  stateMachine_->onUpdated = [weak](StitchFlowPhase phase, const StitchFlowContext& context) {
    if (const auto self = weak.lock()) self->transition(phase, context);
  };
  framePath_ = std::make_shared<FlowFramePath>(recordingManager_, flowStitchManager_, frameProcessingManager_,
                                               [weak](const platform::Error& error) {
                                                 if (const auto self = weak.lock()) self->cameraDidFail(error);
                                               });
  // Delegates are in place before prepareCaptureFolder() initializes the engine, so a report made
  // from then on finds its receiver.
  flowStitchManager_->setDelegate(weak);
  recordingManager_->setDelegate(weak);
  recordingTimerManager_->setDelegate(weak);
  delayedTaskManager_->setDelegate(weak);
  frameProcessingManager_->setDelegate(weak);
  cameraManager_->setDelegate(framePath_);
  observeApplication();
  prepareCaptureFolder();
  settings_->fetchStitchConfig();
}

// The weak references can no longer be locked here, so none of the callbacks built on them reaches
// the half-destroyed object.
StitchFlowAdapter::~StitchFlowAdapter() {
  for (const auto token : observers_) platform::NotificationCenter::shared().removeObserver(token);
  stateMachine_->onUpdated = nullptr;
  flowStitchManager_->setDelegate({});
  recordingManager_->setDelegate({});
  recordingTimerManager_->setDelegate({});
  delayedTaskManager_->setDelegate({});
  frameProcessingManager_->setDelegate({});
  cameraManager_->setDelegate({});
  // The task posted by stop() may still hold the frame path after this object is gone, so it is
  // switched off explicitly.
  framePath_->setRecording(false);
  recordingTimerManager_->stop();
  (void)delayedTaskManager_->cancelDelayedTask();
  flowStitchManager_->setIsStitching(false);
  // The engine's reset waits for a frame inside it: the frame queue does that, never the main thread.
  frameProcessingManager_->afterCurrentFrame([engine = flowStitchManager_] { engine->reset(); });
  if (motionMonitor_) {
    motionMonitor_->stopMonitoring();
    motionMonitor_->startMonitoring({});
    motionMonitor_.reset();
  }
  // A newer adapter may have named its own folder there since; that entry is not ours to forget.
  auto& defaults = platform::UserDefaults::shared();
  if (sessionPaths_ && defaults.getString(SDKCrashHandler::kLastRecordingPathKey) == sessionPaths_->cachePath) {
    defaults.remove(SDKCrashHandler::kLastRecordingPathKey);
    defaults.synchronize();
  }
}

void StitchFlowAdapter::observeApplication() {
  auto& center = platform::NotificationCenter::shared();
  // Locking the weak reference keeps the adapter alive for the length of the handler call; the
  // stored tokens let the destructor unregister.
  const auto observe = [&](const char* name, void (StitchFlowAdapter::*handler)()) {
    observers_.push_back(center.addObserver(name, nullptr, [weak = weak_from_this(), handler](const auto&) {
      if (const auto self = weak.lock()) ((*self).*handler)();
    }));
  };
  observe(NotificationNames::appDidEnterBackground, &StitchFlowAdapter::appDidEnterBackground);
  observe(NotificationNames::appWillEnterForeground, &StitchFlowAdapter::appWillEnterForeground);
  observe(NotificationNames::flowStitchSubmit, &StitchFlowAdapter::flowStitchSubmit);
}

void StitchFlowAdapter::prepareCaptureFolder() {
  // Without a known Caches folder there is no capture folder: nothing is written into the working folder.
  if (caches_.empty()) return;
  const auto now = platform::mainExecutor()->clock().wallNow();
  // 5 March, 14:07:09 UTC gives the folder name "0305140709". The year is not part of it.
  const auto folder = caches_ / ImageUtils::kFolderName / platform::formatDate(now, platform::TimeZone::utc(), "MMddHHmmss");
  std::error_code ignored;  // the engine's set-up creates the folder when it can
  std::filesystem::create_directories(folder, ignored);
  // Set even when the folder could not be created; only an empty caches_ leaves it unset, which
  // startRecording() reports as recordingSetupFailed.
  sessionPaths_ = SessionPaths{folder.string(), folder / kVideoFileName};
  (void)flowStitchManager_->initialize(sessionPaths_->cachePath);
  auto& defaults = platform::UserDefaults::shared();
  defaults.setString(SDKCrashHandler::kLastRecordingPathKey, sessionPaths_->cachePath);
  defaults.synchronize();
}

// The error_code overload makes an unreadable path count as no video instead of throwing; a
// directory of that name does not count either.
std::string StitchFlowAdapter::existingVideo(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error) ? path : std::string();
}

// Only sends an event. The services are started by start(), once the machine's move to recording
// comes back through transition().
void StitchFlowAdapter::startRecording() {
  if (!sessionPaths_) prepareCaptureFolder();
  if (sessionPaths_) {
    stateMachine_->send(StitchFlowEvent::startRecording(sessionPaths_->cachePath, sessionPaths_->videoURL));
  } else {
    stateMachine_->send(StitchFlowEvent::error(FlowError::recordingSetupFailed()));
  }
}

// All three limits are plain floats, roll before pitch, so swapped arguments would compile
// unnoticed. A roll limit of 20 degrees gives hints from 14 degrees (0.7 * 20).
void StitchFlowAdapter::setupMotionMonitoring(float allowRoll, float allowPitch, float allowVelocity) {
  MotionMonitor::Config config;
  config.maxPitchAngle = allowPitch;
  config.maxRollAngle = allowRoll;
  config.maxRotationRate = allowVelocity;
  config.updateInterval = 0.2;
  config.warningCooldown = 2.0;
  config.hintPitchAngle = 0.7 * allowPitch;
  config.hintRollAngle = 0.7 * allowRoll;
  motionMonitor_ = MotionMonitor::make(config);
  motionMonitor_->startMonitoring([weak = weak_from_this()](const MotionMonitor::MotionWarningType& warning) {
    if (const auto self = weak.lock()) self->motionWarning(warning);
  });
}

// The host hears every report, and hears it before any state change; only an exceeded limit also
// interrupts the capture.
void StitchFlowAdapter::motionWarning(const MotionMonitor::MotionWarningType& warning) {
  if (onMotionHint) onMotionHint(warning);
  if (warning.isExceeded()) stateMachine_->send(StitchFlowEvent::interrupted(InterruptionReason::motionExceeded()));
}

void StitchFlowAdapter::appDidEnterBackground() {
  // In other phases nothing is sent, so a stitching run under way is not interrupted by going to
  // the background.
  if (stateMachine_->phase() == StitchFlowPhase::recording) {
    stateMachine_->send(StitchFlowEvent::interrupted(InterruptionReason::systemInterrupted()));
  }
}

// Restarts only the camera session; no event is sent, so an interrupted capture stays interrupted.
void StitchFlowAdapter::appWillEnterForeground() {
  const auto session = cameraManager_->session();
  if (session && !session->isRunning()) cameraManager_->startRunning();
}

void StitchFlowAdapter::flowStitchSubmit() {
  const auto& result = stateMachine_->context().result;
  if (!result || !result->stitchOutput) return;
  // Copied because `result` refers into the machine's context, which the host's callback could
  // change, for instance by resetting the capture.
  const CompletionResult submitted = *result;
  auto info = flowStitchingInfo(*submitted.stitchOutput);
  if (!info) {
    LogReporter::shared().onTaggedLog("SDK_Error", "FlowStitch submit: the result has no usable homography");
    // The submission still goes ahead, with an empty JSON object as its text.
    info = "{}";
  }
  // The file is checked again here because transition() blanks a missing video's path only in the
  // published copy, not in the machine's context.
  if (onSubmitResult) onSubmitResult(submitted.panoramaPath, *info, existingVideo(submitted.videoPath));
}

}  // namespace vantelle
