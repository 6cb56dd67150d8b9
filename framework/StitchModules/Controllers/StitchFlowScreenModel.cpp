/*
 * Translates each published capture phase into display calls, alerts and reports, and turns button
 * taps into events for the capture control. The published context is stored first, because the
 * reports take their recording facts from it. A completed capture opens the review and starts
 * handing the keyframes to the host; a re-shoot stops that handover and resets the capture. Alert
 * buttons come back through alertAction, which closes the loop to the control or leaves the
 * screen.
 */
#include "StitchModules/Controllers/StitchFlowScreenModel.h"

#include "Tools/SDKCrashHandler.h"
#include "Utils/LogReporter.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/Haptics.h"

namespace vantelle {

std::shared_ptr<StitchFlowScreenModel> StitchFlowScreenModel::make(FlowScreenDisplay& display,
                                                                   FlowCaptureControl& control,
                                                                   CameraConfig cameraConfig,
                                                                   FlowScreenCallbacks callbacks,
                                                                   const void* sender, DebounceManager& debounce) {
  // The constructor is private, which std::make_shared cannot reach, hence the plain new. Shared
  // ownership is required: thermalStateChanged takes a weak pointer to the model.
  return std::shared_ptr<StitchFlowScreenModel>(
      new StitchFlowScreenModel(display, control, std::move(cameraConfig), std::move(callbacks), sender, debounce));
}

// A null sender is replaced by the model's own address, so the handover gets a usable identity for
// its progress either way.
StitchFlowScreenModel::StitchFlowScreenModel(FlowScreenDisplay& display, FlowCaptureControl& control,
                                             CameraConfig cameraConfig, FlowScreenCallbacks callbacks,
                                             const void* sender, DebounceManager& debounce)
    : display_(display),
      control_(control),
      cameraConfig_(std::move(cameraConfig)),
      callbacks_(std::move(callbacks)),
      sender_(sender != nullptr ? sender : this),
      debounce_(debounce),
      main_(platform::mainExecutor()) {}

FlowReportFacts StitchFlowScreenModel::facts() const {
  FlowReportFacts facts = display_.cameraFacts();
  facts.phase = control_.currentPhase();
  // The phase is read from the control at this moment, while duration and keyframe count come from
  // the last published context. Without a recording those two keep the values cameraFacts gave
  // them.
  if (context_.recording) {
    facts.recordingDuration = context_.recording->duration;
    facts.keyframeCount = static_cast<std::int64_t>(context_.recording->takeImages.size());
  }
  return facts;
}

void StitchFlowScreenModel::handleStateChange(StitchFlowPhase phase, const StitchFlowContext& context) {
  // Must precede the switch: the branches build reports through facts(), which would otherwise
  // describe the previous phase's recording.
  context_ = context;
  switch (phase) {
    case StitchFlowPhase::idle: display_.resetControls(); break;
    case StitchFlowPhase::recording:
      // Each recording pair passes here, so repeated publications refresh the timer text; one
      // without a recording changes no control.
      if (!context.recording) break;
      display_.setRecordingLook(true);
      display_.showRecordingControls(context.recording->formatTime);
      break;
    case StitchFlowPhase::interrupted:
      display_.setRecordingLook(false);
      if (context.interruptionReason) interrupted(*context.interruptionReason);
      break;
    case StitchFlowPhase::processing:
      // Of the phases handled here, only completed and failed lower the mask again. A new way out
      // of processing has to do so too.
      display_.setWaitingMaskVisible(true);
      display_.setRecordingLook(false);
      break;
    case StitchFlowPhase::completed:
      display_.setWaitingMaskVisible(false);
      completed(context);
      break;
    case StitchFlowPhase::failed:
      display_.setWaitingMaskVisible(false);
      if (context.error) failed(*context.error);
      break;
  }
}

void StitchFlowScreenModel::interrupted(const InterruptionReason& reason) {
  switch (reason.kind()) {
    case InterruptionReason::Kind::maxDurationReached:
      LogReporter::shared().log(recordMaxDurationReachedReport(facts(), cameraConfig_.maxRecordingSecs));
      showAlert(maxDurationAlert(reason.code()));
      break;
    case InterruptionReason::Kind::sdkError: showAlert(stitchingErrorAlert(reason.code())); break;
    // Resets without an alert. The event is sent from inside handleStateChange, so a control that
    // publishes synchronously enters that method again before this call returns.
    case InterruptionReason::Kind::systemInterrupted: control_.send(StitchFlowEvent::reset()); break;
    case InterruptionReason::Kind::motionExceeded: break;  // its alert came with the motion warning
  }
}

void StitchFlowScreenModel::completed(const StitchFlowContext& context) {
  // Both parts are needed: the result feeds the review and the reports, the recording supplies the
  // paths for the handover. If either is missing, none of these steps runs.
  if (!context.recording || !context.result) return;
  const CompletionResult& result = *context.result;
  // Opened before the handover starts, so the review can be in place when progress is first
  // posted.
  display_.openReview(result);
  const FlowReportFacts now = facts();
  LogReporter::shared().log(stitchCompletionReport(now, result));
  // A count equal to the limit is not reported. The report comes in addition to the completion
  // report and does not hold back the handover.
  if (result.takeImages.size() > kExcessiveImageCount)
    LogReporter::shared().log(stitchImageQuantityExceedsReport(now, result));
  processImages(context.recording->takeImages);
}

void StitchFlowScreenModel::failed(const FlowError& error) {
  switch (error.kind()) {
    case FlowError::Kind::cameraError: showAlert(cameraErrorAlert(error.error())); break;
    case FlowError::Kind::stitchingFailed:
      LogReporter::shared().log(flowSDKCallbackAbnormalReport(facts(), error.code()));
      showAlert(stitchingErrorAlert(error.code()));
      break;
    case FlowError::Kind::timeout:
      LogReporter::shared().log(stitchTimeoutReport(facts(), error.elapsedMilliseconds()));
      showAlert(timeoutAlert());
      break;
    case FlowError::Kind::noKeyframes:
      LogReporter::shared().log(lostConnectionWithNoKeyframeReport(facts()));
      showAlert(keyframesErrorAlert(1004));
      break;
    case FlowError::Kind::minKeyframes:
      LogReporter::shared().log(tooFewKeyframesReport(facts(), cameraConfig_.stitchingMinCount));
      showAlert(keyframesErrorAlert(1005));
      break;
    // These kinds end without an alert or a report here; handleStateChange has already lowered the
    // waiting mask.
    case FlowError::Kind::recordingFailed:
    case FlowError::Kind::recordingSetupFailed:
    case FlowError::Kind::invalidState: break;
  }
}

// An alert builder may return nothing for a code, and then no alert appears.
void StitchFlowScreenModel::showAlert(const std::optional<FlowAlert>& alert) {
  if (alert) display_.showAlert(*alert);
}

void StitchFlowScreenModel::recordButtonTapped() {
  // Checked before the tip, so a tap that merely closes the tip also uses up the interval: after
  // one at 0 s, another at 0.4 s is dropped.
  if (!debounce_.shouldExecute(kRecordTapKey, kRecordTapInterval)) return;
  if (display_.closeTipIfShown()) return;
  switch (control_.currentPhase()) {
    // This tap only clears the interruption; it does not call startRecording.
    case StitchFlowPhase::interrupted: control_.send(StitchFlowEvent::reset()); break;
    case StitchFlowPhase::recording: control_.send(StitchFlowEvent::stopRecording()); break;
    default: control_.startRecording(); break;
  }
}

void StitchFlowScreenModel::handleMotionWarning(const MotionMonitor::MotionWarningType& warning) {
  using Case = MotionMonitor::MotionWarningType::Case;
  // Tested first, so an exceeded warning leads to the alert, haptic and report and never to a mere
  // hint. Any kind that is neither exceeded nor a hint removes the hint on display.
  if (warning.isExceeded()) {
    showAlert(motionAlert(warning));
    platform::impactOccurred(platform::ImpactStyle::medium);
    LogReporter::shared().log(motionOverThresholdReport(warning));
  } else if (warning.kind == Case::pitchHint || warning.kind == Case::rollHint) {
    display_.showHint(warning.message());
  } else {
    display_.hideHint();
  }
}

void StitchFlowScreenModel::longWait(std::int64_t elapsedMilliseconds) {
  LogReporter::shared().log(stitchLongWaitReport(facts(), elapsedMilliseconds));
}

void StitchFlowScreenModel::thermalStateChanged(ThermalMonitor::ThermalLevel level) {
  using Level = ThermalMonitor::ThermalLevel;
  // Looks only at the argument, so it can run on the calling thread and spares the main thread the
  // lower levels.
  if (level != Level::serious && level != Level::critical) return;
  // The phase, the context and the camera change on the main thread: read them there.
  main_->post([weak = weak_from_this(), level] {
    const auto self = weak.lock();
    // A successful lock is not enough: another owner can keep the model alive after the screen has
    // gone, and facts() would then use references to a dead display and control. The facts are
    // those of the moment this runs, not of the thermal change.
    if (self && !self->detached_) LogReporter::shared().log(thermalStateHighReport(self->facts(), level));
  });
}

void StitchFlowScreenModel::checkAndHandleCrash(platform::UserDefaults& defaults) {
  // getCrashData removes a record it cannot read itself.
  const std::optional<CrashReportInfo> crash = SDKCrashHandler::getCrashData(defaults);
  if (!crash) return;
  LogReporter::shared().log(crashExceptionReport(*crash));
  // Removed only after logging, so a run that ends in between reports the record again instead of
  // losing it.
  defaults.remove(SDKCrashHandler::kCrashReportKey);
  defaults.synchronize();
}

void StitchFlowScreenModel::alertAction(FlowAlertAction action) {
  switch (action) {
    case FlowAlertAction::quit: quit(); break;
    case FlowAlertAction::redo: control_.send(StitchFlowEvent::reset()); break;
    // Sends the same event as the record button does while recording, so what was captured so far
    // goes on to its result.
    case FlowAlertAction::viewResults: control_.send(StitchFlowEvent::stopRecording()); break;
    case FlowAlertAction::redoThenQuit:
      control_.send(StitchFlowEvent::reset());
      quit();
      break;
  }
}

// The host's closure is optional and runs while the screen is still presented. It must leave this
// model alive, because the display is used after it returns.
void StitchFlowScreenModel::quit() {
  if (callbacks_.quit) callbacks_.quit();
  display_.dismissStack();
}

void StitchFlowScreenModel::processImages(std::vector<std::string> paths) {
  // One handover at a time: a new capture's photos never interleave with an earlier one's.
  if (currentProcessing_) currentProcessing_->stop();
  // The pointer stays set after a handover has finished, as only reshoot clears it. The stop()
  // above can therefore reach one that is already done.
  currentProcessing_ = KeyframeHandover::start(std::move(paths), callbacks_.takeSinglePhoto, sender_);
}

void StitchFlowScreenModel::reshoot() {
  // Stopped before the host clears its photos, so that no photo of the old capture follows the
  // clearing. The reset comes last, once the host has let go of that capture.
  if (currentProcessing_) currentProcessing_->stop();
  currentProcessing_.reset();
  if (callbacks_.clearAll) callbacks_.clearAll();
  control_.send(StitchFlowEvent::reset());
}

}  // namespace vantelle
