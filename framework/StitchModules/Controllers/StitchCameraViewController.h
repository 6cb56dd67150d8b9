#pragma once

#include <memory>
#include <string>

#include <QPointer>

#include "Model/CameraConfig.h"
#include "StitchModules/Controllers/StitchCameraModel.h"
#include "StitchModules/Controllers/StitchCameraView.h"
#include "platform/dispatch/Clock.h"
#include "platform/qt/Screen.h"

class QLabel;

namespace platform {
class Button;
class CameraPreviewView;
class FloatSlider;
class ImageView;
class TapRecognizer;
}  // namespace platform

namespace vantelle {

class AngleAnimationView;
class CountdownView;
class HomePaddingLabel;
class PolygonView;
class TakeInstructions;
class UIMenuButtonView;
class UIMenuView;

// The photo-series screen ("classic" mode): the live preview with the engine's hint box over it, the
// preview strip of the panorama, the hint lines, the take, undo and finish buttons, the back button,
// the side menu with torch and exposure, the shooting instructions, the tilt guide, the host's
// countdown and the framing masks. It paints what its model (StitchCameraModel) decides and hands it
// the user's taps; the entry controller sets the model's closures. Portrait; main thread only. Made
// with platform::makeScreen.
class StitchCameraViewController final : public platform::Screen, public StitchCameraView {
 public:
  StitchCameraViewController(const CameraConfig& cameraConfig, std::string sceneId);
  ~StitchCameraViewController() override;

  // The screen's behaviour, and its closures for the entry controller.
  StitchCameraModel& model() const { return *model_; }

  // The hidden torch and exposure controls (the side menu carries both) and the menu button.
  void torchClicked();
  void showExposure();
  void sliderValueChanged(float value);
  // Hides the exposure slider once `seconds` pass without another call (the main executor's steady clock).
  void hiddenAfter(double seconds);
  void openMenu();

  // The widgets, for the host's tests.
  QWidget* cameraView() const { return cameraView_; }
  PolygonView* polygonView() const { return polygonV_; }
  platform::ImageView* previewStrip() const { return stripView_; }
  platform::Button* takeButton() const { return buttonStart_; }
  platform::Button* finishButton() const { return buttonFinish_; }
  platform::Button* retakeButton() const { return buttonRetake_; }
  platform::Button* backButton() const { return btnBack_; }
  platform::Button* torchButton() const { return buttonTorch_; }
  platform::Button* exposureButton() const { return buttonExposure_; }
  platform::FloatSlider* exposureSlider() const { return sliderExposure_; }
  UIMenuButtonView* menuButton() const { return btnOpera_; }
  HomePaddingLabel* hintLabel() const { return labelHint_; }
  HomePaddingLabel* errorLabel() const { return errorHint_; }
  CountdownView* countdownView() const { return countdownView_; }
  AngleAnimationView* tiltGuide() const { return animationView_; }

  // StitchCameraView
  void modelChanged() override;
  void previewStripChanged() override;
  void takePhotoAnimation(const cv::Mat& image, std::function<void()> completion) override;
  void showAlert(PhotoSeriesAlert alert) override;
  void showCountdownEnd(std::string title, std::string actionTitle, std::function<void()> action) override;
  void showFramingMask(std::int64_t maskStyle) override;
  void showPanorama(const cv::Mat& image) override;
  void showTilt(double pitch, double yaw, bool isStable) override;
  void angleAdapted() override;
  bool isTiltGuideHidden() const override;

 protected:
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

 private:
  void setSubViews();
  void layoutControls();
  void layoutHintLabels();

  const std::shared_ptr<StitchCameraModel> model_;
  // Places its parts in the view and keeps only weak references to them.
  std::unique_ptr<TakeInstructions> mTakeInstructions_;
  bool isOpenMenu_ = false;
  platform::SteadyTime beginTime_;  // of the last exposure interaction

  // Owned by the view once it is built.
  QPointer<QWidget> cameraView_;
  QPointer<platform::CameraPreviewView> preview_;
  QPointer<PolygonView> polygonV_;
  QPointer<QWidget> framingMask_;
  QPointer<platform::ImageView> imgvPreview_;
  QPointer<platform::ImageView> stripView_;  // the strip's image inside imgvPreview
  QPointer<QWidget> downView_;
  QPointer<platform::Button> buttonCancel_;
  QPointer<platform::Button> buttonStart_;
  QPointer<platform::Button> buttonFinish_;
  QPointer<platform::Button> buttonRetake_;
  QPointer<platform::Button> buttonTorch_;
  QPointer<platform::Button> buttonExposure_;
  QPointer<platform::FloatSlider> sliderExposure_;
  QPointer<HomePaddingLabel> labelHint_;
  QPointer<HomePaddingLabel> errorHint_;
  QPointer<AngleAnimationView> animationView_;
  QPointer<CountdownView> countdownView_;
  QPointer<UIMenuButtonView> btnOpera_;
  QPointer<platform::Button> btnBack_;
  QPointer<UIMenuView> menuView_;
  QPointer<platform::TapRecognizer> stripTap_;
};

}  // namespace vantelle
