#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Model/CameraConfig.h"
#include "Proxy/VantelleCallback.h"
#include "StitchModules/Managers/StitchFlowAdapter.h"
#include "StitchModules/Managers/StitchImageService.h"
#include "StitchModules/Managers/StitchResultRelay.h"
#include "StitchModules/Managers/VideoStitchEngine.h"
#include "platform/qt/Screen.h"

namespace vantelle {

// The framework's entry screen, the only one a host makes. The host sets the configuration and its
// callback object, then presents it. When its view loads it connects the framework's reports to the
// host, resets the process's camera values and normalises and reports the configuration; on its
// first appearance it checks the camera permission and embeds the capture screen of the configured
// mode, whose results reach the host through a StitchResultRelay. Its own view is the black
// background behind that screen. Main thread only; the host owns it (deleted on the main thread).
class ParentStitchController final : public platform::Screen, public RelayPresenter {
 public:
  // A controller with a fresh configuration and no callback object; made with platform::makeScreen.
  ParentStitchController();
  // Sends "VantelleSDK deinit".
  ~ParentStitchController() override;

  // The host's callback object; read at each result. May be set at any time.
  std::shared_ptr<VantelleCallback> stitchingCallback() const { return relay_->host(); }
  void setStitchingCallback(std::shared_ptr<VantelleCallback> callback) { relay_->setHost(std::move(callback)); }

  // The capture's configuration, the one instance every screen reads: set it before the view loads.
  CameraConfig& cameraConfig() const { return *cameraConfig_; }
  void setCameraConfig(const CameraConfig& config) { *cameraConfig_ = config; }

  // Opens the system settings page of the host application: the host's hook; nothing by default.
  std::function<void()> openSystemSettings = [] {};

  // What the capture screens run on; empty members are the real ones (tests and demos give others).
  struct CaptureServices {
    std::function<std::shared_ptr<VideoStitchEngine>()> videoEngine;  // one engine per video screen
    StitchFlowAdapter::Services flow;                                 // handed to every flow screen
  };
  CaptureServices captureServices;

  // The embedded capture screen; null before the first embedding and while the camera is denied.
  platform::Screen* currentStitchController() const { return currentStitchController_.get(); }
  const std::shared_ptr<StitchImageService>& imageService() const { return relay_->imageService(); }

  // RelayPresenter
  void showWaiting() override;
  void hideWaiting() override;
  void dismissEntry() override;
  void replaceScreen(StitchingMode mode) override;

 protected:
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

 private:
  void setupLogReporter();
  void prepareCamera();
  void getCurrentLocation();
  static std::string getSDKVersion();
  void openVantelle();
  void showCameraPermissionAlert();
  // Replaces the embedded screen with a fresh one of `mode` over `config`.
  void switchToMode(StitchingMode mode, const std::shared_ptr<CameraConfig>& config);
  std::shared_ptr<platform::Screen> createVideoStitchController(const std::shared_ptr<CameraConfig>& config);
  std::shared_ptr<platform::Screen> createClassicStitchController(const std::shared_ptr<CameraConfig>& config);
  std::shared_ptr<platform::Screen> createFlowStitchController(const std::shared_ptr<CameraConfig>& config);

  const std::shared_ptr<CameraConfig> cameraConfig_ = std::make_shared<CameraConfig>();
  std::shared_ptr<platform::Screen> currentStitchController_;
  const std::shared_ptr<StitchResultRelay> relay_ = StitchResultRelay::make(cameraConfig_);
};

}  // namespace vantelle
