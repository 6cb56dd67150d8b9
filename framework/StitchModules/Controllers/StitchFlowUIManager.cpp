/*
 * Lays camera controls over a parent widget and turns their taps into camera changes.
 * setupRightControlView builds the controls once; after that, taps arrive through delegate calls
 * and signal handlers, and results go back into the widgets. Callbacks hold the manager weakly and
 * widgets sit in QPointers, so either side can disappear first. The slider flag and its timer work
 * as a pair, while appliedZoom_ and zoomRequests_ tie asynchronous zoom results to the choice that
 * started them. ISO values are read and stored per lens through settings_, so a finished lens
 * change reloads the slider.
 */
#include "StitchModules/Controllers/StitchFlowUIManager.h"

#include <algorithm>

#include <QLabel>

#include "StitchModules/Managers/CameraManager.h"
#include "StitchModules/Managers/FlowStitchConfigManager.h"
#include "StitchModules/Views/GuideButtons.h"
#include "StitchModules/Views/TakeInstructions.h"
#include "StitchModules/Views/TipBubbleView.h"
#include "Tools/AIDrawHelper.h"
#include "Utils/Console.h"
#include "Utils/Constants.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/Log.h"
#include "Utils/LogReporter.h"
#include "View/AlertManager.h"
#include "View/BundleImage.h"
#include "View/Colors.h"
#include "View/CustomAlertHelper.h"
#include "View/Fonts.h"
#include "View/HomePaddingLabel.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/ActivityIndicator.h"
#include "platform/qt/Button.h"
#include "platform/qt/FloatSlider.h"
#include "platform/qt/Layer.h"
#include "platform/qt/ViewHierarchy.h"

namespace vantelle {
namespace {

constexpr double kRecordButton = 64;
constexpr double kSliderLength = 184;
constexpr double kSliderThickness = 20;
constexpr double kSliderGap = 12;  // holder's trailing edge to the column

QColor black(double alpha) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)); }

QString localized(std::string_view key) {
  return QString::fromStdString(LocalizationHelper::shared().localizedString(key));
}

// Works on a copy of the label's palette and changes one role, so the label's other colours stay
// as they were.
void setTextColor(QLabel& label, QColor color) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, color);
  label.setPalette(palette);
}

// The key under which a lens's ISO is both read and stored. The two sides must use the same key,
// or a saved value would not be found again.
std::string_view lensKey(LensType lens) { return rawValue(lens); }

}  // namespace

// The constructor is private, so the object is made with new and handed straight to a shared_ptr.
// That shared ownership is what makes weak_from_this() work later: in an object not held by a
// shared_ptr it would be empty, and the button, slider and zoom callbacks would do nothing.
std::shared_ptr<StitchFlowUIManager> StitchFlowUIManager::make(QWidget& parentView, std::weak_ptr<CameraManager> camera,
                                                               CameraConfig cameraConfig,
                                                               std::shared_ptr<FlowStitchConfigManager> settings) {
  if (!settings) settings = FlowStitchConfigManager::shared();
  return std::shared_ptr<StitchFlowUIManager>(
      new StitchFlowUIManager(parentView, std::move(camera), std::move(cameraConfig), std::move(settings)));
}

// Places nothing in the parent view. Handlers that need weak_from_this() are left to the setup
// methods, because it is still empty while the constructor runs.
StitchFlowUIManager::StitchFlowUIManager(QWidget& parentView, std::weak_ptr<CameraManager> camera,
                                         CameraConfig cameraConfig, std::shared_ptr<FlowStitchConfigManager> settings)
    : parentView_(&parentView),
      cameraManager_(std::move(camera)),
      mCameraConfig_(std::move(cameraConfig)),
      settings_(std::move(settings)),
      mTakeInstructions_(new TakeInstructions()) {}

// If the parent view was destroyed first, Qt has already deleted its children and cleared the
// QPointers, so cleanup() finds nothing left to remove. Deleting a null panel pointer is likewise
// harmless.
StitchFlowUIManager::~StitchFlowUIManager() {
  cleanup();
  // The panel places its parts in the parent view; the panel object itself is ours.
  delete mTakeInstructions_.data();
}

// These getters are defined here because QPointer casts from QObject and needs the complete type,
// while the header only forward-declares these classes. They return null before setup and once the
// widget has been deleted; the panel of instructions exists from construction on.
platform::Button* StitchFlowUIManager::btnStartTake() const { return btnStartTake_; }
platform::Button* StitchFlowUIManager::btnBack() const { return btnBack_; }
HomePaddingLabel* StitchFlowUIManager::hintLabel() const { return hintLabel_; }
QLabel* StitchFlowUIManager::timerLabel() const { return timerLabel_; }
platform::FloatSlider* StitchFlowUIManager::brightnessSlider() const { return brightnessSlider_; }
TipBubbleView* StitchFlowUIManager::tipView() const { return tipView_; }
TakeInstructions* StitchFlowUIManager::mTakeInstructions() const { return mTakeInstructions_; }

void StitchFlowUIManager::setupRightControlView(const std::shared_ptr<CameraManager>& camera) {
  QWidget* parent = parentView_;
  // An existing column marks setup as done, so a second call adds no duplicate controls. A call
  // made before the camera has its device and session changes nothing and can be repeated later.
  if (parent == nullptr || !camera || !camera->camera() || !camera->session() || rightControlView_) return;
  setupBottomControls(*parent);
  setupWaitingMask(*parent);
  setupBrightnessSlider(*parent, *camera);

  // The column is created after the mask and so lies above it among the parent's children. It must
  // also exist before placeSliderHolder() and setupTipBubbleView(), which both take their position
  // from its brightness button.
  rightControlView_ = new StitchFlowCameraControlView(settings_->getDeviceCapabilities().isSupportUltraWide, parent);
  rightControlView_->setDelegate(weak_from_this());
  rightControlView_->move(static_cast<int>(parent->width() - kRightMargin - StitchFlowCameraControlView::kWidth),
                          (parent->height() - rightControlView_->height()) / 2);
  rightControlView_->show();
  // The holder was built without a position, since the brightness button it lines up with did not
  // exist yet.
  placeSliderHolder();

  setupTipBubbleView();
  setupTakeInstructions();
}

// Positions are worked out from the parent's size at the time of the call. The timer and hint
// labels start hidden, while the bar and both buttons are shown explicitly, as Qt does not show a
// child added to an already visible parent.
void StitchFlowUIManager::setupBottomControls(QWidget& parent) {
  const double W = parent.width();
  const double H = parent.height();
  bottomBar_ = new QWidget(&parent);
  bottomBar_->setGeometry(QRectF(0, H - kBottomBarHeight, W, kBottomBarHeight).toRect());
  platform::Layer::of(*bottomBar_).setBackgroundColor(black(0.8));
  bottomBar_->show();

  timerLabel_ = new QLabel("00:00:00", &parent);
  // Leaves a gap of 8 above the bottom bar. With H = 800 the label covers 610 to 642 and the bar
  // starts at 650.
  timerLabel_->setGeometry(QRectF(W / 2 - 50, H - 158 - 32, 100, 32).toRect());
  QFont timerFont = systemFont(16, QFont::Medium);
  timerFont.setStyleHint(QFont::Monospace);  // digits keep their places while the clock runs
  timerLabel_->setFont(timerFont);
  timerLabel_->setAlignment(Qt::AlignCenter);
  setTextColor(*timerLabel_, Qt::white);
  auto& timerLayer = platform::Layer::of(*timerLabel_);
  timerLayer.setBackgroundColor(black(0.8));
  timerLayer.setCornerRadius(10);
  timerLayer.setMasksToBounds(true);
  timerLabel_->hide();

  btnStartTake_ = new platform::Button(&parent);
  btnStartTake_->setObjectName("take");  // object names: for hosts' scripted runs
  btnStartTake_->setImage(bundleImage("record_normal"));
  // Centred on the bar: H - 75 is the middle of its 150 height. With H = 800 the button spans 693
  // to 757.
  btnStartTake_->setGeometry(QRectF(W / 2 - kRecordButton / 2, H - 75 - kRecordButton / 2, kRecordButton, kRecordButton).toRect());
  // The button is also the connection's context, so the connection ends with it. The weak pointer
  // keeps the button from prolonging the manager's life, and the delegate is looked up at the
  // click, so one set later or already gone is handled.
  QObject::connect(btnStartTake_, &QAbstractButton::clicked, btnStartTake_, [weak = weak_from_this()] {
    if (const auto self = weak.lock())
      if (const auto screen = self->delegate()) screen->uiManagerDidTapStartButton();
  });
  btnStartTake_->show();

  btnBack_ = new platform::Button(&parent);
  btnBack_->setObjectName("back");
  btnBack_->setTitleColor(colorFromHex("ffffff"));
  const QImage back = bundleImage("icon_back");
  // Aspect-fit into the 28 x 25 left between the insets.
  btnBack_->setImage(back.isNull() ? back : back.scaled(28, 25, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  // The button is 35 high, so insets of 5 above and below leave the 25 that the icon was scaled
  // to.
  btnBack_->setContentInsets(QMargins(0, 5, 0, 5));
  btnBack_->setGeometry(QRectF(0, Constants::statusBarHeight() + 15, 28, 35).toRect());
  QObject::connect(btnBack_, &QAbstractButton::clicked, btnBack_, [weak = weak_from_this()] {
    if (const auto self = weak.lock())
      if (const auto screen = self->delegate()) screen->uiManagerDidTapBackButton();
  });
  btnBack_->show();

  hintLabel_ = new HomePaddingLabel(&parent);
  hintLabel_->setTextInsets(QMargins(12, 5, 12, 5));
  hintLabel_->setFont(systemFont(14));
  hintLabel_->setAlignment(Qt::AlignCenter);
  hintLabel_->setWordWrap(true);
  setTextColor(*hintLabel_, Qt::white);
  auto& hintLayer = platform::Layer::of(*hintLabel_);
  hintLayer.setBackgroundColor(colorFromHex("#FF0000"));
  hintLayer.setCornerRadius(2);
  hintLayer.setMasksToBounds(true);
  hintLabel_->hide();
}

// The mask is built hidden and its spinner is started at once. Spinner and text are children of
// the mask, so they appear and disappear with it and are removed along with it.
void StitchFlowUIManager::setupWaitingMask(QWidget& parent) {
  maskLoadingView_ = new QWidget(&parent);
  maskLoadingView_->setGeometry(parent.rect());
  platform::Layer::of(*maskLoadingView_).setBackgroundColor(black(0.3));
  auto* spinner = new platform::ActivityIndicator(maskLoadingView_);
  spinner->setColor(Qt::white);
  const QSize spin = spinner->sizeHint();
  const QPoint centre = maskLoadingView_->rect().center();
  spinner->setGeometry(QRect(centre - QPoint(spin.width() / 2, spin.height() / 2), spin));
  spinner->startAnimating();
  auto* label = new QLabel(localized("waiting_for_image_stitching_task"), maskLoadingView_);
  label->setFont(systemFont(14));
  setTextColor(*label, Qt::white);
  label->adjustSize();
  // QRect::bottom() is the last row inside the rectangle, so + 1 gives the true lower edge and 8
  // is the gap below the spinner.
  label->move(centre.x() - label->width() / 2, spinner->geometry().bottom() + 1 + 8);
  maskLoadingView_->hide();
}

void StitchFlowUIManager::setupBrightnessSlider(QWidget& parent, const CameraManager& camera) {
  brightnessSliderBg_ = new QWidget(&parent);
  brightnessSliderBg_->resize(QSizeF(kSliderWidth, kSliderHeight).toSize());
  brightnessSliderBg_->hide();

  brightnessSlider_ = new platform::FloatSlider(brightnessSliderBg_);
  brightnessSlider_->setVertical(true);
  // Centres the track in its holder: (36 - 20) / 2 and (200 - 184) / 2 both leave a margin of 8.
  // The holder is therefore larger than the track, and handleTouch() counts that margin as part of
  // the slider.
  brightnessSlider_->setGeometry(
      QRectF((kSliderWidth - kSliderThickness) / 2, (kSliderHeight - kSliderLength) / 2, kSliderThickness, kSliderLength)
          .toRect());
  brightnessSlider_->setMinimumTrackColor(colorFromHex("#48B2FF"));
  brightnessSlider_->setMaximumTrackColor(Qt::white);
  const QImage thumb = bundleImage("icon_slider_thumb");
  if (!thumb.isNull()) brightnessSlider_->setThumbImage(thumb.scaled(25, 25, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  brightnessSlider_->setValueChanged([weak = weak_from_this()](float) {
    if (const auto self = weak.lock()) self->brightnessSliderChanged();
  });
  // Comes last because it fills in the range and value of the slider created above.
  updateBrightnessSliderForCamera(camera);
}

void StitchFlowUIManager::placeSliderHolder() {
  if (!brightnessSliderBg_ || !rightControlView_) return;
  const QRect column = rightControlView_->geometry();
  // The button's geometry is relative to the column, so it is shifted by the column's origin to
  // reach the parent's coordinates, in which the holder is placed.
  const QRect brightness = rightControlView_->brightnessButton()->geometry().translated(column.topLeft());
  // Centres the holder vertically on the button. QRect::center() rounds down for an even height,
  // which the + 1 makes up for: a button 32 high at y = 100 has center().y() 115, and 116 is its
  // real middle, so the 200-high holder starts at 16.
  brightnessSliderBg_->move(static_cast<int>(column.left() - kSliderGap - kSliderWidth),
                            static_cast<int>(brightness.center().y() + 1 - kSliderHeight / 2));
  // Brings the holder above controls created after it, such as the column.
  brightnessSliderBg_->raise();
}

void StitchFlowUIManager::setupTipBubbleView() {
  QWidget* parent = parentView_;
  // The bubble is made only for a first use, so tipView_ stays null in other sessions and the rest
  // of the class has to check it.
  if (!mCameraConfig_.isFirstUse || parent == nullptr) return;
  const int W = parent->width();
  tipView_ = new TipBubbleView(W);
  // As the bubble moves between its steps, this points it at the zoom container or back at the
  // brightness button. Both widgets are checked at call time because either may have been removed
  // since.
  tipView_->setNextHandler([weak = weak_from_this()](bool toZoom) {
    const auto self = weak.lock();
    if (!self || !self->tipView_ || !self->rightControlView_) return;
    if (toZoom) {
      self->tipView_->updatePosition(*self->rightControlView_->zoomContainerView());
    } else {
      self->tipView_->updatePosition(*self->rightControlView_->brightnessButton());
    }
  });
  tipView_->setParent(parent);
  // A starting place for the bubble's right edge: with W = 400 it is 400 - 20 - 32 - 80 = 268.
  // updatePosition() then aims the bubble at the brightness button.
  const double right = W - 20 - 32 - (W - 240) / 2.0;
  tipView_->move(static_cast<int>(right) - tipView_->width(), 0);
  tipView_->show();
  if (rightControlView_) tipView_->updatePosition(*rightControlView_->brightnessButton());
}

void StitchFlowUIManager::setupTakeInstructions() {
  if (QWidget* parent = parentView_)
    mTakeInstructions_->initView(*parent, "flow", mCameraConfig_.isFirstUse, mCameraConfig_.taskGuidePath);
}

// Used both at setup and after a completed zoom change, since the ISO range and the stored value
// depend on the current lens. A lens with no stored settings gets kDefaultISO, and the value
// reported is the one given to the slider.
void StitchFlowUIManager::updateBrightnessSliderForCamera(const CameraManager& camera) {
  if (!brightnessSlider_) return;
  const auto [minISO, maxISO] = camera.getISORange();
  const std::optional<LensConfig> lens = settings_->getLensConfig(lensKey(camera.currentLensType()));
  if (lens) {
    LogReporter::shared().report("SDK_Config", {{"ISO", lens->iso}});
  } else {
    LogReporter::shared().report("SDK_Config", {{"ISO", kDefaultISO}});
  }
  // The range goes in before the value, so that the value is set against the new lens's limits and
  // not those of the previous lens.
  brightnessSlider_->setRange(minISO, maxISO);
  brightnessSlider_->setValue(lens ? lens->iso : static_cast<float>(kDefaultISO));
}

void StitchFlowUIManager::brightnessSliderChanged() {
  // Renewing the countdown first keeps the slider open during a drag, even when the camera has
  // already gone.
  showSliderAndAutoHide();
  const auto camera = cameraManager_.lock();
  if (!camera || !brightnessSlider_) return;
  const float iso = brightnessSlider_->value();
  camera->setExposureBias(iso);
  // Stored under the lens in use now, so that updateBrightnessSliderForCamera() brings this value
  // back when the lens is chosen again.
  settings_->updateLensISO(lensKey(camera->currentLensType()), iso);
}

void StitchFlowUIManager::toggleBrightnessSlider() {
  isBrightnessSliderVisible_ = !isBrightnessSliderVisible_;
  if (brightnessSliderBg_) brightnessSliderBg_->setVisible(isBrightnessSliderVisible_);
  if (isBrightnessSliderVisible_) {
    showSliderAndAutoHide();
  } else {
    hideSliderTimer_.invalidate();
  }
}

void StitchFlowUIManager::showSliderAndAutoHide() {
  // Follows the flag instead of forcing the holder visible, so a value change while the slider is
  // closed does not open it.
  if (brightnessSliderBg_) brightnessSliderBg_->setVisible(isBrightnessSliderVisible_);
  // The new timer takes the place of the stored one. Its callback checks the flag again, because
  // the slider may have been closed by a tap in the meantime.
  hideSliderTimer_ = platform::Timer::once(*platform::mainExecutor(), kSliderAutoHide, [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (self && self->isBrightnessSliderVisible_) self->hideSlider();
  });
}

void StitchFlowUIManager::hideSlider() {
  isBrightnessSliderVisible_ = false;
  if (brightnessSliderBg_) brightnessSliderBg_->hide();
  hideSliderTimer_.invalidate();
}

// Goes through the toggle, so the flag, the holder and the timer change together; with the slider
// closed it must do nothing, or the toggle would open it.
void StitchFlowUIManager::closeSliderIfVisible() {
  if (isBrightnessSliderVisible_) toggleBrightnessSlider();
}

// The point must be in the parent's coordinates, like the geometries it is compared with. The
// bubble is dealt with first: a touch outside it removes it and then goes on to the slider check,
// so one touch can close both.
bool StitchFlowUIManager::handleTouch(QPointF point) {
  if (tipView_ && !tipView_->isHidden()) {
    if (QRectF(tipView_->geometry()).contains(point)) return true;
    removeTipView();
  }
  // A touch on the open slider is reported as unused, which leaves it for the slider itself to
  // handle.
  if (!isBrightnessSliderVisible_ || (brightnessSliderBg_ && QRectF(brightnessSliderBg_->geometry()).contains(point)))
    return false;
  hideSlider();
  return true;
}

void StitchFlowUIManager::removeTipView() {
  if (tipView_) platform::removeFromSuperview(tipView_.data());
  // Cleared at once, so later checks see no bubble whenever the widget itself is deleted.
  tipView_ = nullptr;
}

void StitchFlowUIManager::showHint(const std::string& text) {
  QWidget* parent = parentView_;
  if (!hintLabel_ || parent == nullptr) return;
  hintLabel_->setText(QString::fromStdString(text));
  const int widest = parent->width() - 2 * 24;
  const QMargins insets = hintLabel_->textInsets();
  // The width for the text on one line plus both insets, with 1 to spare against rounding. In a
  // parent 375 wide the limit is 327: text 100 wide gives a label of 125, while text 400 wide is
  // held to 327 and wraps.
  const int natural = hintLabel_->fontMetrics().horizontalAdvance(hintLabel_->text()) + insets.left() + insets.right() + 1;
  const int width = std::min(widest, natural);
  const int height = hintLabel_->heightForWidth(width);
  hintLabel_->setGeometry((parent->width() - width) / 2, static_cast<int>(Constants::statusBarHeight() + 30), width,
                          height > 0 ? height : hintLabel_->sizeHint().height());
  hintLabel_->show();
  hintLabel_->raise();
}

void StitchFlowUIManager::hideHint() {
  if (hintLabel_) hintLabel_->hide();
}

// The early return saves reloading the image when the state is repeated, as when resetUI() runs
// while nothing is being recorded.
void StitchFlowUIManager::setRecording(bool recording) {
  if (currentRecording_ == recording) return;
  currentRecording_ = recording;
  if (btnStartTake_) btnStartTake_->setImage(bundleImage(recording ? "record_pause" : "record_normal"));
}

// Leaves the slider, the tip bubble and the zoom choice as they are. The null checks let it run
// before setup or after cleanup().
void StitchFlowUIManager::resetUI() {
  setRecording(false);
  if (timerLabel_) {
    timerLabel_->setText("00:00:00");
    timerLabel_->hide();
  }
  if (maskLoadingView_) maskLoadingView_->hide();
  hideHint();
  if (btnBack_) btnBack_->show();
  if (rightControlView_) rightControlView_->show();
  if (GuideButton* guide = mTakeInstructions_ ? mTakeInstructions_->btnGuid() : nullptr) guide->show();
  // Drawings live on the camera's preview layer and not in these widgets, so they are cleared
  // separately, if the camera still exists.
  if (const auto camera = cameraManager_.lock())
    if (const auto preview = camera->previewLayer()) AIDrawHelper::removeAll(*preview);
}

void StitchFlowUIManager::cameraControlViewDidTapBrightness(StitchFlowCameraControlView&) {
  removeTipView();
  toggleBrightnessSlider();
}

void StitchFlowUIManager::cameraControlViewDidTapTorch(StitchFlowCameraControlView& view) {
  removeTipView();
  const auto camera = cameraManager_.lock();
  const auto device = camera ? camera->camera() : nullptr;
  if (!device || !device->hasTorch() || !device->isTorchModeSupported(platform::TorchMode::on)) return;
  if (const auto failure = device->lockForConfiguration()) {
    printLine("无法切换闪光灯: " + failure->localizedDescription);
  } else {
    // The new state comes from the device and not from the button. A torch in a mode other than
    // on, automatic included, is switched on.
    const bool on = device->torchMode() != platform::TorchMode::on;
    device->setTorchMode(on ? platform::TorchMode::on : platform::TorchMode::off);
    device->unlockForConfiguration();
    // Reached only once the device lock was granted, so a refused lock leaves the button showing
    // its earlier state.
    view.torchButton()->setSelected(on);
  }
  closeSliderIfVisible();
}

void StitchFlowUIManager::cameraControlView(StitchFlowCameraControlView&, ZoomType zoom) {
  removeTipView();
  closeSliderIfVisible();
  const auto camera = cameraManager_.lock();
  if (!camera) return;
  const auto device = camera->camera();
  // The facts are given by position: ultra-wide support, telephoto support, and whether the
  // wide-angle camera is the current device. determineZoomStrategy() decides from these alone
  // whether to switch cameras or zoom.
  const ZoomCameraFacts facts{
      camera->checkExposureSupport(platform::CaptureDeviceType::builtInUltraWideCamera),
      camera->checkExposureSupport(platform::CaptureDeviceType::builtInTelephotoCamera),
      device && device->deviceType() == platform::CaptureDeviceType::builtInWideAngleCamera};
  performZoomSwitch(zoom, determineZoomStrategy(zoom, facts), *camera);
}

void StitchFlowUIManager::performZoomSwitch(ZoomType zoom, const ZoomStrategy& strategy, CameraManager& camera) {
  if (!strategy.logKey.empty()) {
    const std::string lens = zoom == ZoomType::ultraWide ? "ultra-wide camera at 0.5" : "telephoto camera at 2.0";
    Log::log("Flow capture: the user chose the " + lens, std::string(strategy.logKey), LogType::info);
  }
  // Numbers this choice before the camera starts on it, so that its completion can tell whether a
  // newer one has followed.
  const std::uint64_t request = ++zoomRequests_;
  auto completion = [weak = weak_from_this(), zoom, request, main = platform::mainExecutor()](
                        std::optional<platform::Error> failure) {
    // The result is posted to the main executor because the widgets belong to the main thread. It
    // therefore arrives after this method has returned, even if the camera completes at once.
    main->post([weak, zoom, request, failure = std::move(failure)] {
      if (const auto self = weak.lock()) self->zoomSwitchFinished(zoom, request, failure);
    });
  };
  if (strategy.kind == ZoomStrategy::Kind::switchCamera) {
    camera.switchCamera(strategy.deviceType, strategy.zoomFactor, std::move(completion));
  } else {
    camera.adjustZoom(strategy.zoomFactor, std::move(completion));
  }
}

void StitchFlowUIManager::zoomSwitchFinished(ZoomType zoom, std::uint64_t request,
                                             const std::optional<platform::Error>& failure) {
  // With two quick choices numbered 1 and 2, a failure of 1 arrives when zoomRequests_ is 2 and is
  // dropped without an alert.
  const bool latest = request == zoomRequests_;
  if (failure) {
    // A later choice still under way decides what the column shows.
    if (latest) handleZoomSwitchFailure(*failure);
    return;
  }
  // A success is recorded even when a newer choice is pending, as the camera did carry it out. If
  // that newer choice then fails, the column falls back to this one.
  appliedZoom_ = zoom;
  if (rightControlView_) {
    platform::Button* torch = rightControlView_->torchButton();
    // The torch can be used only with the wide choice; for the others the button is also
    // deselected, so it does not look lit while disabled.
    torch->setEnabled(zoom == ZoomType::wide);
    if (zoom != ZoomType::wide) torch->setSelected(false);
  }
  if (const auto camera = cameraManager_.lock()) updateBrightnessSliderForCamera(*camera);
}

void StitchFlowUIManager::handleZoomSwitchFailure(const platform::Error& error) {
  // Puts the column back on the last choice that worked, before looking for a screen, so this
  // happens even when no alert can be shown.
  if (rightControlView_) rightControlView_->selectZoom(appliedZoom_, false);
  const auto screen = delegate();
  platform::Screen* presenting = screen ? screen->uiManagerNeedsViewController() : nullptr;
  if (presenting == nullptr) return;
  CustomAlertButtonConfig ok{LocalizationHelper::shared().localizedString("ok"), colorFromHex("#3095FF"),
                             systemFont(18), {}};
  AlertManager::shared().showAlert(std::nullopt, "Camera switching failed: " + error.localizedDescription,
                                   std::nullopt, std::move(ok), *presenting, AlertPriority::low);
}

void StitchFlowUIManager::cleanup() {
  hideSliderTimer_.invalidate();
  // Dropped before the widgets are removed, so that a click handled during removal no longer
  // reaches the screen.
  delegate_.reset();
  if (rightControlView_) {
    rightControlView_->setDelegate({});
    platform::removeFromSuperview(rightControlView_.data());
  }
  removeTipView();
  // Lists only direct children of the parent view. The slider goes with its holder, and the
  // spinner and waiting text with the mask. Null entries are skipped, which covers a setup that
  // never ran.
  for (QWidget* view : std::initializer_list<QWidget*>{btnStartTake_, btnBack_, bottomBar_, maskLoadingView_,
                                                       brightnessSliderBg_, timerLabel_, hintLabel_})
    if (view != nullptr) platform::removeFromSuperview(view);
}

}  // namespace vantelle
