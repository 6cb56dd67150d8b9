#pragma once

#include <cstdint>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "Model/CameraConfig.h"
#include "StitchModules/Controllers/FlowZoomStrategy.h"
#include "StitchModules/Views/StitchFlowCameraControlView.h"
#include "platform/dispatch/Timer.h"

class QLabel;

namespace platform {
class Button;
class FloatSlider;
class Screen;
}  // namespace platform

namespace vantelle {

class CameraManager;
class FlowStitchConfigManager;
class HomePaddingLabel;
class TakeInstructions;
class TipBubbleView;

// What the flow UI manager asks of its screen.
class StitchFlowUIManagerDelegate {
 public:
  virtual ~StitchFlowUIManagerDelegate() = default;
  virtual void uiManagerDidTapStartButton() = 0;
  virtual void uiManagerDidTapBackButton() = 0;
  // The screen the UI manager's own alerts are shown over; null when there is none.
  virtual platform::Screen* uiManagerNeedsViewController() = 0;
};

// Builds and drives the controls of the flow capture screen over the camera preview: the bottom bar
// with the record and back buttons, the recording-time label, the hint line, the waiting mask, the
// vertical ISO slider, the control column (brightness, torch, zoom), the first-use tip bubble and the
// shooting instructions. It carries the column's taps out on the camera: the ISO of the current lens,
// the torch, and the choice between switching back cameras and zooming the wide-angle one. Holds the
// screen, the parent view and the camera weakly. Made by make(); main thread only.
class StitchFlowUIManager final : public StitchFlowCameraControlDelegate,
                                  public std::enable_shared_from_this<StitchFlowUIManager> {
 public:
  static constexpr double kBottomBarHeight = 150;
  static constexpr double kSliderHeight = 200;
  static constexpr double kSliderWidth = 36;
  static constexpr double kRightMargin = 20;
  static constexpr double kButtonSize = 32;
  // An open slider closes by itself this long after it opened or last changed.
  static constexpr platform::Duration kSliderAutoHide = std::chrono::seconds(3);
  // The ISO shown and reported for a lens without stored settings.
  static constexpr int kDefaultISO = 400;

  // Controls for `parentView` and `camera`, nothing placed yet; lens settings and device
  // capabilities come from `settings` (the process's store when none is given).
  static std::shared_ptr<StitchFlowUIManager> make(QWidget& parentView, std::weak_ptr<CameraManager> camera,
                                                   CameraConfig cameraConfig,
                                                   std::shared_ptr<FlowStitchConfigManager> settings = nullptr);
  // cleanup().
  ~StitchFlowUIManager() override;
  StitchFlowUIManager(const StitchFlowUIManager&) = delete;
  StitchFlowUIManager& operator=(const StitchFlowUIManager&) = delete;

  std::shared_ptr<StitchFlowUIManagerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<StitchFlowUIManagerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Builds every control once the camera has a device and a session; nothing otherwise.
  void setupRightControlView(const std::shared_ptr<CameraManager>& camera);
  // The idle look: record image normal, timer "00:00:00" hidden, mask and hint hidden, back button,
  // column and guide button shown.
  void resetUI();
  // A touch at `point` of the parent view: true when the tip bubble or the open slider used it.
  bool handleTouch(QPointF point);
  void toggleBrightnessSlider();
  // Tear-down: stops the slider timer, forgets the delegate and removes every control.
  void cleanup();

  // The hint line with `text`, centred under the status bar and wrapped to the screen's width; hidden.
  void showHint(const std::string& text);
  void hideHint();

  // Gives the record button the recording image (true) or the normal one, once per change.
  void setRecording(bool recording);
  bool currentRecording() const { return currentRecording_; }
  bool isBrightnessSliderVisible() const { return isBrightnessSliderVisible_; }

  platform::Button* btnStartTake() const;
  platform::Button* btnBack() const;
  HomePaddingLabel* hintLabel() const;
  QLabel* timerLabel() const;
  QWidget* bottomBar() const { return bottomBar_; }
  QWidget* maskLoadingView() const { return maskLoadingView_; }
  QWidget* brightnessSliderBg() const { return brightnessSliderBg_; }
  platform::FloatSlider* brightnessSlider() const;
  StitchFlowCameraControlView* rightControlView() const { return rightControlView_; }
  TipBubbleView* tipView() const;
  // Removes the tip bubble and forgets it.
  void removeTipView();
  TakeInstructions* mTakeInstructions() const;

  // The column's taps.
  void cameraControlViewDidTapBrightness(StitchFlowCameraControlView& view) override;
  void cameraControlViewDidTapTorch(StitchFlowCameraControlView& view) override;
  void cameraControlView(StitchFlowCameraControlView& view, ZoomType zoom) override;

  // The user moved the ISO slider.
  void brightnessSliderChanged();

 private:
  StitchFlowUIManager(QWidget& parentView, std::weak_ptr<CameraManager> camera, CameraConfig cameraConfig,
                      std::shared_ptr<FlowStitchConfigManager> settings);
  void setupBottomControls(QWidget& parent);
  void setupWaitingMask(QWidget& parent);
  void setupBrightnessSlider(QWidget& parent, const CameraManager& camera);
  void placeSliderHolder();
  void setupTipBubbleView();
  void setupTakeInstructions();
  void updateBrightnessSliderForCamera(const CameraManager& camera);
  void showSliderAndAutoHide();
  void hideSlider();
  void closeSliderIfVisible();
  void performZoomSwitch(ZoomType zoom, const ZoomStrategy& strategy, CameraManager& camera);
  void zoomSwitchFinished(ZoomType zoom, std::uint64_t request, const std::optional<platform::Error>& failure);
  void handleZoomSwitchFailure(const platform::Error& error);

  std::weak_ptr<StitchFlowUIManagerDelegate> delegate_;
  QPointer<QWidget> parentView_;
  std::weak_ptr<CameraManager> cameraManager_;
  const CameraConfig mCameraConfig_;
  const std::shared_ptr<FlowStitchConfigManager> settings_;
  bool currentRecording_ = false;
  bool isBrightnessSliderVisible_ = false;
  platform::Timer hideSliderTimer_;
  ZoomType appliedZoom_ = ZoomType::wide;  // the choice the camera last carried out
  std::uint64_t zoomRequests_ = 0;         // zoom choices passed to the camera so far

  QPointer<QLabel> timerLabel_;
  QPointer<QWidget> bottomBar_;
  QPointer<platform::FloatSlider> brightnessSlider_;
  QPointer<QWidget> brightnessSliderBg_;
  QPointer<QWidget> maskLoadingView_;
  QPointer<StitchFlowCameraControlView> rightControlView_;
  QPointer<TipBubbleView> tipView_;
  QPointer<TakeInstructions> mTakeInstructions_;
  QPointer<platform::Button> btnStartTake_;
  QPointer<platform::Button> btnBack_;
  QPointer<HomePaddingLabel> hintLabel_;
};

}  // namespace vantelle
