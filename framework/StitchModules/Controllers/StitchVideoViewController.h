#pragma once

#include <memory>

#include <QPointer>

#include "StitchModules/Managers/VideoScreenModel.h"
#include "StitchModules/Views/CountdownView.h"
#include "StitchModules/Views/GuideDraw.h"
#include "StitchModules/Views/GuideTake.h"
#include "StitchModules/Views/PreviewPanoView.h"
#include "StitchModules/Views/StopCustomSwitch.h"
#include "StitchModules/Views/TakeInstructions.h"
#include "StitchModules/Views/UIMenuView.h"
#include "Tools/MarvaneDelegate.h"
#include "platform/qt/Button.h"
#include "platform/qt/CameraPreviewView.h"
#include "platform/qt/Screen.h"

namespace vantelle {

// The capture screen of the video mode: the camera preview with the guide drawing and hint banner,
// the live panorama thumbnail, the start button (then the slide-to-stop switch with the photo count,
// then the finish button), undo, back, the side menu, the instructions and the host's countdown. What
// it does is decided by its VideoScreenModel; the screen shows it. The entry controller makes it with
// makeScreen, sets settings() and the callbacks, embeds it and calls initViewController().
class StitchVideoViewController final : public platform::Screen, private VideoScreenDisplay {
 public:
  explicit StitchVideoViewController(std::shared_ptr<VideoStitchEngine> engine = std::make_shared<MarvaneVideoEngine>());
  ~StitchVideoViewController() override;

  // The host's limits; before the screen shows.
  VideoScreenSettings& settings() { return model_->settings; }
  void setCallbacks(VideoScreenCallbacks callbacks) { model_->setCallbacks(std::move(callbacks)); }
  // Builds the interface and starts the motion updates; once, after the screen is embedded.
  void initViewController();

  VideoScreenModel& model() { return *model_; }

  // The button actions.
  void didStartTakePhoto() { model_->didStartTakePhoto(); }
  void didUndoPhoto() { model_->didUndoPhoto(); }
  void finishTakePhoto() { model_->finishTakePhoto(); }
  void cancelClick() { model_->cancelClick(); }
  void openMenu();

  // The views, once built.
  platform::Button* btnStartTake() const { return btnStartTake_; }
  platform::Button* undoButton() const { return undoButton_; }
  platform::Button* finishButton() const { return finishButton_; }
  platform::Button* btnBack() const { return btnBack_; }
  UIMenuButtonView* btnOpera() const { return btnOpera_; }
  GuideDraw* guideDraw() const { return guideDraw_; }
  GuideTake* guideTake() const { return guideTake_; }
  StopCustomSwitch* stopSwitch() const { return stopSwitch_; }
  PreviewPanoView* showPanoImage() const { return showPanoImage_; }
  CountdownView* countdownView() const { return countdownView_; }
  UIMenuView* menuView() const { return menuView_; }
  bool isOpenMenu() const { return isOpenMenu_; }

 protected:
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  // VideoScreenDisplay.
  void controlsChanged(const VideoControls& controls) override;
  bool sensorChecked(const platform::DeviceMotion& motion, float allowYaw, float allowPitch) override;
  void updateDrawData(std::vector<float> status) override;
  void hintGuideMessage(const std::string& message, int level) override;
  void callbackSDKError(int code) override;
  void showPanorama(const cv::Mat& image) override;
  void showAlert(VideoAlert alert) override;
  void showPlatformAlert(std::string title, std::string actionTitle, std::function<void()> action) override;

  std::shared_ptr<VideoScreenModel> model_;
  MarvaneDelegate videoSDK_;  // the engine's texts for the hint banner
  bool isOpenMenu_ = false;
  QPointer<platform::CameraPreviewView> preview_;
  QPointer<GuideDraw> guideDraw_;
  QPointer<GuideTake> guideTake_;
  QPointer<PreviewPanoView> showPanoImage_;
  QPointer<CountdownView> countdownView_;
  QPointer<QWidget> operaView_;
  QPointer<UIMenuButtonView> btnOpera_;
  QPointer<platform::Button> btnBack_;
  QPointer<platform::Button> undoButton_;
  QPointer<platform::Button> finishButton_;
  QPointer<platform::Button> btnStartTake_;
  QPointer<UIMenuView> menuView_;
  QPointer<StopCustomSwitch> stopSwitch_;
  std::unique_ptr<TakeInstructions> mTakeInstructions_;
};

}  // namespace vantelle
