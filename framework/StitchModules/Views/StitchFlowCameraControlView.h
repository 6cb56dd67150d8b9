#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QWidget>

#include "StitchModules/Views/ZoomType.h"
#include "platform/qt/Button.h"

namespace vantelle {

class StitchFlowCameraControlView;

// Hears the column's taps (the flow UI manager).
class StitchFlowCameraControlDelegate {
 public:
  virtual ~StitchFlowCameraControlDelegate() = default;
  virtual void cameraControlViewDidTapBrightness(StitchFlowCameraControlView& view) = 0;
  virtual void cameraControlViewDidTapTorch(StitchFlowCameraControlView& view) = 0;
  // `zoom` is already shown as selected; the camera has not switched yet.
  virtual void cameraControlView(StitchFlowCameraControlView& view, ZoomType zoom) = 0;
};

// The narrow column at the right edge of the flow capture screen: brightness button, torch button
// and a dark container with one button per zoom choice. It keeps the selected choice and passes
// taps to its delegate, which carries them out and sets the torch button's states. 36 pt wide, its
// height follows from the number of choices. Main thread only.
class StitchFlowCameraControlView final : public QWidget {
 public:
  static constexpr double kWidth = 36;
  static constexpr double kButtonSize = 32;

  // With `supportUltraWide` the choices are ultra-wide, wide and telephoto, else wide and telephoto;
  // wide is selected.
  explicit StitchFlowCameraControlView(bool supportUltraWide, QWidget* parent = nullptr);

  ZoomType currentZoomType() const { return currentZoomType_; }
  // The zoom factor of the selected choice.
  double currentZoomFactor() const { return zoomFactor(currentZoomType_); }
  const std::vector<ZoomType>& supportedZoomTypes() const { return supportedZoomTypes_; }

  std::shared_ptr<StitchFlowCameraControlDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<StitchFlowCameraControlDelegate> delegate) { delegate_ = std::move(delegate); }

  // Marks `zoom` as the selected choice (a short pulse of its button when animated); nothing for a
  // choice the column does not offer.
  void selectZoom(ZoomType zoom, bool animated);
  void setTorchEnabled(bool enabled);
  void setTorchOn(bool on);
  void setBrightnessHighlighted(bool highlighted);

  platform::Button* brightnessButton() const { return brightnessButton_; }
  platform::Button* torchButton() const { return torchButton_; }
  QWidget* zoomContainerView() const { return zoomContainerView_; }
  // The button of `zoom`; null for a choice the column does not offer.
  platform::Button* zoomButton(ZoomType zoom) const;

  // The zoom buttons' action: the choice named by the button's tag, unless it is in force already.
  void zoomButtonTapped(int tag);

 private:
  void setupBrightnessButton();
  void setupTorchButton();
  void setupZoomContainer();

  platform::Button* brightnessButton_;
  platform::Button* torchButton_;
  QWidget* zoomContainerView_;
  std::map<ZoomType, platform::Button*> zoomButtons_;
  ZoomType currentZoomType_ = ZoomType::wide;
  std::vector<ZoomType> supportedZoomTypes_;
  std::weak_ptr<StitchFlowCameraControlDelegate> delegate_;
};

}  // namespace vantelle
