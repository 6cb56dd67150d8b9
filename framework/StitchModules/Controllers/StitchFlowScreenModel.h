#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/CameraConfig.h"
#include "StitchModules/Controllers/FlowCaptureAlerts.h"
#include "StitchModules/Controllers/FlowCaptureReports.h"
#include "StitchModules/Controllers/KeyframeHandover.h"
#include "StitchModules/Managers/StitchFlowEvent.h"
#include "StitchModules/Managers/StitchFlowStateMachine.h"
#include "Tools/DebounceManager.h"
#include "Tools/MotionMonitor.h"
#include "Tools/ThermalMonitor.h"
#include "platform/dispatch/Executor.h"
#include "platform/foundation/UserDefaults.h"

namespace vantelle {

// What the flow capture screen's decisions ask of its controls and screens.
class FlowScreenDisplay {
 public:
  virtual ~FlowScreenDisplay() = default;
  // The idle look of every control.
  virtual void resetControls() = 0;
  // The record button's image: recording (true) or normal.
  virtual void setRecordingLook(bool recording) = 0;
  // While recording: back button, column and guide button hidden, the slider closed, the timer
  // label shown with `formatTime`.
  virtual void showRecordingControls(const std::string& formatTime) = 0;
  virtual void setWaitingMaskVisible(bool visible) = 0;
  virtual void showHint(const std::string& text) = 0;
  virtual void hideHint() = 0;
  // Closes the first-use tip bubble when it shows; whether it did.
  virtual bool closeTipIfShown() = 0;
  // An alert over the screen (priority low, overlay 0.7); its buttons end in alertAction.
  virtual void showAlert(const FlowAlert& alert) = 0;
  // Opens the review of `result` full screen.
  virtual void openReview(const CompletionResult& result) = 0;
  // Closes the whole presented stack, animated.
  virtual void dismissStack() = 0;
  // The camera's and the column's part of the report facts, read now.
  virtual FlowReportFacts cameraFacts() const = 0;
};

// What the screen uses of the flow capture orchestrator.
class FlowCaptureControl {
 public:
  virtual ~FlowCaptureControl() = default;
  virtual StitchFlowPhase currentPhase() const = 0;
  virtual void send(StitchFlowEvent event) = 0;
  virtual void startRecording() = 0;
};

// The host's closures of one flow capture screen.
struct FlowScreenCallbacks {
  // One call per keyframe photo: path, 1-based index, pair text (empty), photo id.
  KeyframeHandover::PhotoCallback takeSinglePhoto;
  // The submitted capture: panorama path, stitching-information text, video path.
  std::function<void(const std::string&, const std::string&, const std::string&)> endTakePhoto;
  // The user re-shoots from the review.
  std::function<void()> clearAll;
  // The user leaves the capture without submitting it (back, an alert's quit, the review's quit).
  std::function<void()> quit;
};

// The decisions of the flow capture screen, without widgets: published phases turned into controls,
// alerts and host reports; the record button; motion warnings; the thermal and crash reports; the
// review with its re-shoot; the keyframe handover. Main thread only, except thermalStateChanged.
// Made by make(): work it posts holds it weakly.
class StitchFlowScreenModel : public std::enable_shared_from_this<StitchFlowScreenModel> {
 public:
  static constexpr double kRecordTapInterval = 1.0;  // seconds between two accepted record taps
  static constexpr std::string_view kRecordTapKey = "flowRecordButton";

  // A model for `display` and `control`, which must outlive it (the screen owns all three); the
  // handover's progress is posted from `sender` (the screen; the model itself when null).
  static std::shared_ptr<StitchFlowScreenModel> make(FlowScreenDisplay& display, FlowCaptureControl& control,
                                                     CameraConfig cameraConfig, FlowScreenCallbacks callbacks,
                                                     const void* sender = nullptr,
                                                     DebounceManager& debounce = DebounceManager::shared());
  StitchFlowScreenModel(const StitchFlowScreenModel&) = delete;
  StitchFlowScreenModel& operator=(const StitchFlowScreenModel&) = delete;

  // One published (phase, context) pair.
  void handleStateChange(StitchFlowPhase phase, const StitchFlowContext& context);
  // The record button, debounced: closes the tip first, then resets, stops or starts by phase.
  void recordButtonTapped();
  // A motion report while recording.
  void handleMotionWarning(const MotionMonitor::MotionWarningType& warning);
  // The stitching passed its long-wait mark.
  void longWait(std::int64_t elapsedMilliseconds);
  // A thermal change, from any thread: reported from the main thread for serious and critical.
  void thermalStateChanged(ThermalMonitor::ThermalLevel level);
  // Reports a crash record an earlier run left in `defaults` once, then removes it.
  void checkAndHandleCrash(platform::UserDefaults& defaults = platform::UserDefaults::shared());
  // A button of one of this screen's alerts.
  void alertAction(FlowAlertAction action);
  // The user leaves without submitting: the host's quit closure, then the whole stack closes.
  void quit();
  // Hands `paths` to the host one by one (stopping a handover still running).
  void processImages(std::vector<std::string> paths);
  // The review's re-shoot: stops the handover, tells the host, resets the capture.
  void reshoot();
  // The screen is going: work still queued uses neither the display nor the control any more.
  void detach() { detached_ = true; }

  // The handover in progress; null when none was started or it was stopped.
  const std::shared_ptr<KeyframeHandover>& currentProcessing() const { return currentProcessing_; }
  const CameraConfig& cameraConfig() const { return cameraConfig_; }
  const FlowScreenCallbacks& callbacks() const { return callbacks_; }

 private:
  StitchFlowScreenModel(FlowScreenDisplay& display, FlowCaptureControl& control, CameraConfig cameraConfig,
                        FlowScreenCallbacks callbacks, const void* sender, DebounceManager& debounce);
  FlowReportFacts facts() const;
  void interrupted(const InterruptionReason& reason);
  void failed(const FlowError& error);
  void completed(const StitchFlowContext& context);
  void showAlert(const std::optional<FlowAlert>& alert);

  FlowScreenDisplay& display_;
  FlowCaptureControl& control_;
  const CameraConfig cameraConfig_;
  const FlowScreenCallbacks callbacks_;
  const void* const sender_;
  DebounceManager& debounce_;
  const std::shared_ptr<platform::Executor> main_;
  StitchFlowContext context_;  // of the last published pair
  std::shared_ptr<KeyframeHandover> currentProcessing_;
  bool detached_ = false;
};

}  // namespace vantelle
