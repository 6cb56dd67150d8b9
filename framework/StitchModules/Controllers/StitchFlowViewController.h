#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/CameraConfig.h"
#include "StitchModules/Controllers/StitchFlowScreenModel.h"
#include "StitchModules/Controllers/StitchFlowUIManager.h"
#include "StitchModules/Managers/StitchFlowAdapter.h"
#include "platform/dispatch/Subscription.h"
#include "platform/qt/Screen.h"

namespace platform {
class CameraPreviewView;
}

namespace vantelle {

// The capture screen of the flow mode: it installs crash capture, starts the flow camera, shows the
// controls over its preview, turns every published phase into controls, alerts and host reports,
// opens the review when a capture completes and hands the keyframe photos to the host. It owns the
// capture orchestrator, the controls and their decisions (StitchFlowScreenModel). Made with
// makeScreen; the entry screen writes the limits, configuration and closures before the view loads.
class StitchFlowViewController final : public platform::Screen,
                                       public StitchFlowUIManagerDelegate,
                                       private FlowScreenDisplay,
                                       private FlowCaptureControl {
 public:
  StitchFlowViewController() = default;
  // "FlowStitchCamera deinit", the thermal listener cleared, the subscription ended.
  ~StitchFlowViewController() override;

  float allowRoll = 45;      // degrees
  float allowPitch = 45;     // degrees
  float allowVelocity = 0;   // radians per second; 0: not watched
  CameraConfig cameraConfig;
  KeyframeHandover::PhotoCallback takeSinglePhotoCallback = [](const std::string&, std::int64_t, const std::string&,
                                                               const std::string&) {};
  std::function<void(const std::string& panoramaPath, const std::string& stitchingInfo, const std::string& videoPath)>
      endTakePhotoCallback = [](const std::string&, const std::string&, const std::string&) {};
  std::function<void(const std::vector<std::string>&)> cancelTakePhotoCallback = [](const std::vector<std::string>&) {};
  std::function<void()> clearAll;
  // The user leaves the capture without submitting it; nothing by default.
  std::function<void()> quitCallback;
  // What the orchestrator drives; empty members are the real ones (tests give fakes or a folder).
  StitchFlowAdapter::Services services;

  // Hands `paths` to the host, one every 0.2 s.
  void processImages(std::vector<std::string> paths);
  // The keyframe paths handed to the host by the handover under way or the last one.
  std::vector<std::string> processedImages() const;

  StitchFlowAdapter* adapter() const { return adapter_.get(); }
  StitchFlowUIManager* uiManager() const { return uiManager_.get(); }
  StitchFlowScreenModel* screenModel() const { return model_.get(); }

  void uiManagerDidTapStartButton() override;
  void uiManagerDidTapBackButton() override;
  platform::Screen* uiManagerNeedsViewController() override { return this; }

 protected:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setupCamera();
  void setupCameraUI();
  void setupSubscriptions();

  // FlowScreenDisplay
  void resetControls() override;
  void setRecordingLook(bool recording) override;
  void showRecordingControls(const std::string& formatTime) override;
  void setWaitingMaskVisible(bool visible) override;
  void showHint(const std::string& text) override;
  void hideHint() override;
  bool closeTipIfShown() override;
  void showAlert(const FlowAlert& alert) override;
  void openReview(const CompletionResult& result) override;
  void dismissStack() override;
  FlowReportFacts cameraFacts() const override;

  // FlowCaptureControl
  StitchFlowPhase currentPhase() const override;
  void send(StitchFlowEvent event) override;
  void startRecording() override;

  std::shared_ptr<StitchFlowScreenModel> model_;
  std::shared_ptr<StitchFlowAdapter> adapter_;
  std::shared_ptr<StitchFlowUIManager> uiManager_;
  platform::Subscription cancellables_;
  platform::CameraPreviewView* preview_ = nullptr;  // a child of the view
};

}  // namespace vantelle
