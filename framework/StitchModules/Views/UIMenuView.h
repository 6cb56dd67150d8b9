#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "platform/dispatch/Clock.h"
#include "platform/qt/Animation.h"
#include "platform/qt/Button.h"
#include "platform/qt/FloatSlider.h"

namespace platform {
class CaptureDevice;
}  // namespace platform

namespace vantelle {

// The side menu of the photo-series and video screens: a bar with the brightness button (which
// shows an exposure slider), the torch button and, when the host lets the user switch the capture
// mode, a button naming the current mode that offers the other one. The bar slides in from the
// right edge; the slider and the other-mode button sit on the screen. Main thread only.
class UIMenuView final : public QWidget {
 public:
  explicit UIMenuView(QWidget* parent = nullptr);

  // Builds the bar in `parentView` for `camera`, in thirds with mode switching and in halves
  // without; `isClassis` names the photo series as the current mode. Once.
  void initView(QWidget& parentView, bool isChangeMode, std::shared_ptr<platform::CaptureDevice> camera,
                bool isClassis);

  // Slides the bar in (open) or out.
  void startAnimatingWithRect(bool isOpen);

  // The control actions.
  void openOrCloseFlashlight();
  void brightnessClick();
  void sliderValueChanged(float value);
  void changeModeClick();
  void changeToModeClick();

  // Sets the camera's exposure target bias (kept within the camera's range).
  void changeExposure(float value);
  // Hides the slider once `seconds` have passed without another call.
  void hiddenAfter(double seconds);

  // Called with true when the user confirms a mode switch.
  void setChangeModeCallBack(std::function<void(bool)> callBack) { changeModeCallBack_ = std::move(callBack); }

  bool isOpenTorch() const { return isOpenTorch_; }
  bool isClassisMode() const { return isClassisMode_; }
  platform::FloatSlider* sliderExposure() const { return sliderExposure_; }
  platform::Button* flashlightButton() const { return flashlightButton_; }
  platform::Button* brightnessButton() const { return brightnessButton_; }
  platform::Button* originalModeButton() const { return originalModeButton_; }
  platform::Button* switchToModeButton() const { return switchToModeButton_; }

 private:
  QString modeTitle(bool classic) const;
  void updateOriginalModeTitle();

  QPointer<QWidget> parentView_;
  std::shared_ptr<platform::CaptureDevice> camera_;
  bool isOpenTorch_ = false;
  bool isClassisMode_ = true;
  bool isInit_ = false;
  platform::SteadyTime beginTime_;  // of the last slider interaction
  std::function<void(bool)> changeModeCallBack_;
  // The slider and the other-mode button live in the parent view, the other buttons in the bar.
  QPointer<platform::FloatSlider> sliderExposure_;
  QPointer<platform::Button> flashlightButton_;
  QPointer<platform::Button> brightnessButton_;
  QPointer<platform::Button> originalModeButton_;
  QPointer<platform::Button> switchToModeButton_;
  QPointer<platform::ViewAnimation> slide_;
};

// The side menu's button: it rests at the right edge while the menu is closed and glides to the left
// edge when it opens (and back when it closes).
class UIMenuButtonView final : public platform::Button {
 public:
  explicit UIMenuButtonView(QWidget* parent = nullptr) : platform::Button(parent) {}

  // Shows `image` and glides the button across `parentView` towards the side of the new state
  // `isOpen`; without an image it only remembers the state. `centerRect` is not used.
  void startAnimatingWithRect(QWidget& parentView, QImage image, QPointF centerRect, bool isOpen);
  // One glide, while animating.
  void stepAnimation();

  bool isAnimationing() const { return isAnimationing_; }
  bool isOpen() const { return isOpen_; }

 private:
  bool isAnimationing_ = false;
  QImage image_;
  double screenWidth_ = 0;
  double screenHeight_ = 0;
  bool isOpen_ = false;
  QPointer<platform::ViewAnimation> glide_;
};

}  // namespace vantelle
