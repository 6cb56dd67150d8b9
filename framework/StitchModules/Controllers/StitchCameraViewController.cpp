/*
 * Builds the photo-series screen's widgets in code, places them by hand-computed rectangles and
 * connects them to the model. Loading registers the screen as the model's view, creates the
 * widgets and then loads the model, which answers through the StitchCameraView overrides; those
 * read the model's current state and repaint from it. Taps on the shooting and back buttons go
 * straight to the model, while torch and exposure act on the camera the model exposes. Qt parents
 * own the widgets and the members are QPointers, so callbacks that can outlive a widget or the
 * model test for it first. The camera starts on appearing and stops on disappearing, and the
 * preview is attached at the first appearance that finds a layer.
 */
#include "StitchModules/Controllers/StitchCameraViewController.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "StitchModules/Views/AngleAnimationView.h"
#include "StitchModules/Views/CountdownView.h"
#include "StitchModules/Views/FramingMasks.h"
#include "StitchModules/Views/PolygonView.h"
#include "StitchModules/Views/TakeInstructions.h"
#include "StitchModules/Views/UIMenuView.h"
#include "Tools/CaptureDeviceFormats.h"
#include "Tools/StitchCamera.h"
#include "Utils/Constants.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/Log.h"
#include "View/AlertManager.h"
#include "View/BundleImage.h"
#include "View/Colors.h"
#include "View/Fonts.h"
#include "View/HomePaddingLabel.h"
#include "View/ImageZoom.h"
#include "platform/devices/CaptureDevice.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/Button.h"
#include "platform/qt/CameraPreviewView.h"
#include "platform/qt/FloatSlider.h"
#include "platform/qt/FrameAnimation.h"
#include "platform/qt/Gestures.h"
#include "platform/qt/ImageConversion.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/Layer.h"
#include "platform/qt/PlatformAlert.h"
#include "platform/qt/ViewHierarchy.h"

namespace vantelle {
namespace {

constexpr double kPreviewRatio = 16.0 / 9.0;  // the preview's height over its width
constexpr double kStripHeight = 100;          // the preview strip's height, points
constexpr double kDownViewHeight = 140;       // the command row at the bottom
constexpr double kExposureQuiet = 1.5;        // seconds without a touch before the slider hides
const QColor kBlue("#3095FF");                // an alert's main button

QString localized(std::string_view key) {
  return QString::fromStdString(LocalizationHelper::shared().localizedString(key));
}

// Puts `child` into `parent` at stacking position `index` (0 the lowest) and shows it.
void insertSubview(QWidget& parent, QWidget& child, int index) {
  // A newly parented child lands on top of its siblings, and the loop then moves it down under the
  // sibling now at `index`. With siblings A and B and index 1, the child ends between them. With
  // fewer siblings than `index` nothing matches and it keeps its place.
  child.setParent(&parent);
  int position = 0;
  for (QWidget* sibling : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (sibling == &child) continue;
    if (position++ == index) {
      child.stackUnder(sibling);
      break;
    }
  }
  // Qt leaves a child added to an already visible parent hidden until it is shown explicitly.
  child.show();
}

// The width of an image `height` points high with the proportions of `image`.
double widthAtHeight(const QImage& image, double height) {
  // A null image has height 0 and gives width 0 instead of a division by zero. A 400 by 200 image
  // at height 100 gives 100 * 400 / 200 = 200.
  return image.height() > 0 ? height * image.width() / image.height() : 0;
}

platform::Button* makeTextButton(QWidget& parent, const QString& title) {
  auto* button = new platform::Button(&parent);
  button->setTitle(title);
  button->setTitleColor(Qt::white);
  // For the Undo button this paler title is the sole sign of being disabled, because modelChanged
  // fades just the take and finish buttons.
  button->setTitleColor(QColor(255, 255, 255, 110), platform::Button::State::disabled);
  button->setFont(systemFont(16, QFont::Medium));
  auto& layer = platform::Layer::of(*button);
  layer.setBackgroundColor(QColor(0, 0, 0, 110));
  layer.setCornerRadius(20);
  return button;
}

HomePaddingLabel* makeHintLabel(QWidget& parent, QColor background) {
  auto* label = new HomePaddingLabel(&parent);
  label->setTextInsets(QMargins(5, 3, 5, 3));
  label->setFont(f14());
  // Wrapping lets a long hint grow in height; layoutHintLabels caps the width and asks the label
  // for the height that goes with it.
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
  auto& layer = platform::Layer::of(*label);
  layer.setBackgroundColor(background);
  layer.setCornerRadius(4);
  layer.setMasksToBounds(true);
  return label;
}

CustomAlertButtonConfig alertButton(const PhotoSeriesAlert::Button& button) {
  return {button.title, button.isBlue ? kBlue : QColor(Qt::black), systemFont(18), button.action};
}

}  // namespace

StitchCameraViewController::StitchCameraViewController(const CameraConfig& cameraConfig, std::string sceneId)
    : model_(StitchCameraModel::make(cameraConfig, std::move(sceneId))),
      beginTime_(platform::mainExecutor()->clock().now()) {}

// Defined here because the header only forward-declares TakeInstructions, and the unique_ptr
// member needs the complete type to delete it.
StitchCameraViewController::~StitchCameraViewController() = default;

void StitchCameraViewController::viewDidLoad() {
  // The model gets its view only when a shared_ptr owns this screen; otherwise the lock is empty
  // and setView is skipped. This can't move to the constructor, where weak_from_this is still
  // empty.
  if (auto self = std::static_pointer_cast<StitchCameraViewController>(weak_from_this().lock())) {
    model_->setView(std::shared_ptr<StitchCameraView>(std::move(self)));
  }
  // Built at the screen's size, as a view from an interface file is: the instructions panel lays
  // itself out once, from the size it finds.
  view()->resize(static_cast<int>(Constants::mainWidth()), static_cast<int>(Constants::mainHeight()));
  // The widgets must exist before the model loads, since most of the view overrides use them
  // without a null check. The modelChanged call below then paints the starting state whether or
  // not loading reported a change.
  setSubViews();
  model_->load();
  platform::Layer::of(*view()).setBackgroundColor(QColor(Qt::black));
  modelChanged();
}

// Creation order matters: among siblings, a widget created later lies above the earlier ones
// unless it is restacked. Positions are left to layoutControls, because the final size is known
// only at layout.
void StitchCameraViewController::setSubViews() {
  QWidget& root = *view();
  const auto& settings = model_->settings();

  // The camera view: the live preview (added on appearing) under the hint box.
  cameraView_ = new QWidget(&root);
  platform::Layer::of(*cameraView_).setMasksToBounds(true);
  // The camera view goes to the very bottom, so that a framing mask or a flying shot inserted at
  // index 1 lands directly above the preview and below the controls.
  insertSubview(root, *cameraView_, 0);
  polygonV_ = new PolygonView(cameraView_);
  insertSubview(*cameraView_, *polygonV_, 1);

  // The preview strip across the middle of the screen, where a shot flies to.
  imgvPreview_ = new platform::ImageView(&root);
  // The strip image is a child of imgvPreview_, so the tilt guide can hide the whole strip through
  // the parent while stripView_ keeps its own hidden flag, which takePhotoAnimation reads.
  stripView_ = new platform::ImageView(imgvPreview_);
  stripView_->setContentMode(platform::ContentMode::scaleToFill);
  platform::Layer::of(*stripView_).setBorderColor(QColor(Qt::white));
  platform::Layer::of(*stripView_).setBorderWidth(1);
  stripView_->hide();
  stripTap_ = new platform::TapRecognizer(*stripView_, [model = std::weak_ptr(model_)](QPointF) {
    if (const auto screen = model.lock()) screen->didTap();
  });

  // The command row.
  downView_ = new QWidget(&root);
  platform::Layer::of(*downView_).setBackgroundColor(QColor(0, 0, 0, 0));
  buttonStart_ = new platform::Button(downView_);
  buttonStart_->setObjectName("take");  // object names: for hosts' scripted runs
  buttonStart_->setImage(bundleImage("record"));
  // Half of the 70-point side set in layoutControls, which makes the button a circle. The radius
  // of 22 on the 44-point torch and exposure buttons works the same way.
  platform::Layer::of(*buttonStart_).setCornerRadius(35);
  buttonRetake_ = makeTextButton(*downView_, localized("Undo"));
  buttonFinish_ = makeTextButton(*downView_, localized("submit"));
  buttonCancel_ = makeTextButton(*downView_, localized("cancel"));
  buttonCancel_->hide();
  // Passing `this` as the context ends the connection when the controller is destroyed, so the
  // lambda can't run on a dead object.
  connect(buttonStart_, &QAbstractButton::clicked, this, [this] { model_->startClicked(); });
  connect(buttonRetake_, &QAbstractButton::clicked, this, [this] { model_->retakeClicked(); });
  connect(buttonFinish_, &QAbstractButton::clicked, this, [this] { model_->finishClicked(); });
  connect(buttonCancel_, &QAbstractButton::clicked, this, [this] { model_->cancelClicked(); });

  // Torch and exposure live in the side menu; these stay hidden.
  buttonTorch_ = new platform::Button(&root);
  buttonTorch_->setTitle(localized("btn_open_flash"));
  buttonTorch_->setTitleColor(Qt::white);
  buttonTorch_->setFont(f13());
  buttonExposure_ = new platform::Button(&root);
  buttonExposure_->setImage(bundleImage("camera_brighten"));
  for (platform::Button* round : {buttonTorch_.data(), buttonExposure_.data()}) {
    platform::Layer::of(*round).setCornerRadius(22);
    platform::Layer::of(*round).setMasksToBounds(true);
    round->hide();
  }
  connect(buttonTorch_, &QAbstractButton::clicked, this, [this] { torchClicked(); });
  connect(buttonExposure_, &QAbstractButton::clicked, this, [this] { showExposure(); });
  sliderExposure_ = new platform::FloatSlider(&root);
  const QImage thumb = bundleImage("camera_brighten");
  if (!thumb.isNull()) sliderExposure_->setThumbImage(thumb.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  sliderExposure_->setMaximumTrackColor(colorFromHex("#17C6FF"));
  sliderExposure_->setMinimumTrackColor(Qt::white);
  // The limits are tied to sliderValueChanged, whose opacity formula reaches exactly 1 at 8 in
  // either direction; a wider range would push it past 1.
  sliderExposure_->setRange(-8, 8);
  sliderExposure_->hide();
  // Set after the range and the initial state, so that preparing the slider can't count as a
  // user's change.
  sliderExposure_->setValueChanged([this](float value) { sliderValueChanged(value); });

  labelHint_ = makeHintLabel(root, QColor(0, 0, 0, 128));
  labelHint_->setText(localized("Please shoot"));
  labelHint_->hide();
  errorHint_ = makeHintLabel(root, QColor(255, 61, 46, 217));
  errorHint_->hide();

  animationView_ = new AngleAnimationView(&root);
  animationView_->hiddenAndReset();
  // The strip is hidden at each call, whatever the flags say, and angleAdapted brings it back.
  // Weak references are captured because the guide belongs to the view and may call after the
  // model or the strip is gone.
  animationView_->callBack = [model = std::weak_ptr(model_), strip = imgvPreview_](bool turnHintStarted, bool) {
    if (const auto screen = model.lock()) screen->tiltGuideMoved(turnHintStarted);
    if (strip) strip->hide();
  };

  countdownView_ = new CountdownView(0);
  countdownView_->setParent(&root);
  countdownView_->hide();

  btnOpera_ = new UIMenuButtonView(&root);
  btnOpera_->setImage(bundleImage("icon_menu_open"));
  platform::Layer::of(*btnOpera_).setBorderColor(QColor(Qt::white));
  connect(btnOpera_, &QAbstractButton::clicked, this, [this] { openMenu(); });

  btnBack_ = new platform::Button(&root);
  btnBack_->setObjectName("back");
  btnBack_->setTitle("");
  btnBack_->setTitleColor(colorFromHex("666666"));
  btnBack_->setImage(bundleImage("icon_back"));
  btnBack_->setContentInsets(QMargins(0, 5, 0, 5));
  connect(btnBack_, &QAbstractButton::clicked, this, [this] { model_->cancelClicked(); });

  mTakeInstructions_ = std::make_unique<TakeInstructions>();
  mTakeInstructions_->initView(root, "classic", settings.isFirstUse, settings.taskGuidePath);

  menuView_ = new UIMenuView(&root);
  menuView_->hide();
  menuView_->setChangeModeCallBack([model = std::weak_ptr(model_)](bool change) {
    const auto screen = model.lock();
    // A callback with false is ignored; the model hears of the menu's switch only when it is true.
    if (screen && change) screen->changeTakeModeCallBack(true);
  });
}

void StitchCameraViewController::viewDidLayoutSubviews() {
  const double width = view()->width();
  // The button sits on the side that matches the menu state, centred 50 points from the edge. At
  // width 390 its centre is x = 340 when closed and 50 when open; subtracting 20 turns the centre
  // into the corner of the 40-point square.
  btnOpera_->setGeometry(QRectF(0, 0, 40, 40).translated(QPointF(isOpenMenu_ ? 50 : width - 50, Constants::statusBarHeight() + 70) -
                                                           QPointF(20, 20)).toRect());
  const auto camera = model_->camera();
  // The capture device is looked up at each layout pass, and the menu gets null while the model
  // has no camera.
  menuView_->initView(*view(), model_->settings().isAllowChangeMode, camera ? camera->camera() : nullptr, true);
  // The mask exists only after showFramingMask, and it has to follow the view's size because it
  // covers all of it.
  if (framingMask_) framingMask_->setGeometry(view()->rect());
  layoutControls();
}

void StitchCameraViewController::layoutControls() {
  const double W = view()->width();
  const double H = view()->height();
  const double statusBar = Constants::statusBarHeight();
  const cv::Rect2d area = previewAreaFor({W, H}, kPreviewRatio);
  cameraView_->setGeometry(QRectF((W - area.width) / 2, statusBar > 20 ? 34 : 0, area.width, area.height).toRect());
  // Must follow the camera view's geometry, as it copies that size. rect() starts at 0, 0, which
  // suits a child placed in its parent's coordinates.
  polygonV_->setGeometry(cameraView_->rect());

  // takePhotoAnimation computes the same vertical position for its landing spot, so a change here
  // needs one there too.
  imgvPreview_->setGeometry(QRectF(0, (H - kStripHeight) / 2, W, kStripHeight).toRect());
  const QRectF down(0, H - kDownViewHeight, W, kDownViewHeight);
  downView_->setGeometry(down.toRect());
  // These four buttons are children of the command row, so their coordinates count from its top
  // left corner. At W = 390 Undo spans x 30 to 130, the take button 160 to 230 and finish 260 to
  // 360.
  buttonStart_->setGeometry(QRectF(W / 2 - 35, 25, 70, 70).toRect());
  buttonRetake_->setGeometry(QRectF(W / 2 - 165, 40, 100, 40).toRect());
  buttonFinish_->setGeometry(QRectF(W / 2 + 65, 40, 100, 40).toRect());
  // Cancel has the same rectangle as Undo, so showing both would put one over the other.
  buttonCancel_->setGeometry(QRectF(W / 2 - 165, 40, 100, 40).toRect());
  buttonTorch_->setGeometry(QRectF(W - 60, down.top() - 120, 44, 44).toRect());
  buttonExposure_->setGeometry(QRectF(W - 60, down.top() - 66, 44, 44).toRect());
  sliderExposure_->setGeometry(QRectF(40, down.top() - 100, W - 80, 30).toRect());
  countdownView_->setGeometry(QRectF(0, statusBar + 50, W, 50).toRect());
  btnBack_->setGeometry(QRectF(0, statusBar + 15, 28, 35).toRect());
  // Comes last because the labels are stacked upwards from the command row's new top.
  layoutHintLabels();
}

// The hint lines sit centred above the command row, the error line over the hint line.
void StitchCameraViewController::layoutHintLabels() {
  const double W = view()->width();
  double bottom = downView_->geometry().top() - 10;
  for (HomePaddingLabel* label : {labelHint_.data(), errorHint_.data()}) {
    const int maxWidth = static_cast<int>(W) - 40;
    const QSize natural = label->sizeHint();
    const int width = std::min(natural.width(), maxWidth);
    // heightForWidth returns no positive value when the label has no width-dependent height; the
    // natural height then stands in.
    const int height = label->heightForWidth(width) > 0 ? label->heightForWidth(width) : natural.height();
    label->setGeometry(static_cast<int>((W - width) / 2), static_cast<int>(bottom) - height, width, height);
    // A hidden label takes no room, so the error line drops into the hint's place. With the row's
    // top at 704, a visible hint 26 high spans 668 to 694 and the error line ends at 662. isHidden
    // reads the label's own flag, so this also works before the screen itself is visible.
    if (!label->isHidden()) bottom -= height + 6;
  }
}

void StitchCameraViewController::viewDidAppear(bool) {
  model_->startCamera();
  const auto camera = model_->camera();
  const auto layer = camera ? camera->previewLayer() : nullptr;
  // Coming back to the screen with the same layer keeps the existing preview; a different layer
  // replaces it. On the first appearance preview_ is null, and deleting null does nothing.
  if (layer && (!preview_ || preview_->layer() != layer)) {
    delete preview_;
    preview_ = new platform::CameraPreviewView(*cameraView_, layer);
  }
}

void StitchCameraViewController::viewDidDisappear(bool) { model_->stopCamera(); }

// What the model decides --------------------------------------------------------------------------

void StitchCameraViewController::modelChanged() {
  if (!cameraView_) return;  // before the widgets are built
  const auto& labels = model_->labels();
  labelHint_->setText(QString::fromStdString(labels.hint));
  labelHint_->setVisible(labels.hintVisible);
  errorHint_->setText(QString::fromStdString(labels.error));
  errorHint_->setVisible(labels.errorVisible);
  // Follows the new texts and visibility, since both decide the labels' sizes and how they stack.
  layoutHintLabels();

  const auto& buttons = model_->buttons();
  buttonStart_->setEnabled(buttons.take);
  platform::setViewAlpha(*buttonStart_, buttons.take ? 1.0 : 0.5);
  buttonFinish_->setEnabled(buttons.finish);
  platform::setViewAlpha(*buttonFinish_, buttons.finish ? 1.0 : 0.5);
  buttonRetake_->setEnabled(buttons.retake);

  const auto& box = model_->hintBox();
  // With no points the polygon gets eight zeros, collapsing the box to the origin, and the frame
  // size is not used.
  polygonV_->changeTo(box.points.empty() ? std::vector<double>(8, 0.0)
                                         : polygonV_->transferXY(box.frameWidth, box.frameHeight, box.points),
                      toQColor(box.color));

  if (model_->isCountdownShown()) {
    // The 64-bit time is clamped before it is narrowed to int, so -5 becomes 0 and 3,000,000,000
    // becomes 2,147,483,647 instead of wrapping.
    countdownView_->setCountdownTime(static_cast<int>(std::clamp<std::int64_t>(model_->countdownTime(), 0, INT32_MAX)));
    countdownView_->updateUI();
    countdownView_->show();
    // Widgets created after the countdown, such as the menu, would otherwise lie above it.
    countdownView_->raise();
  } else {
    countdownView_->hide();
  }
}

void StitchCameraViewController::previewStripChanged() {
  const cv::Mat& strip = model_->previewStripImage();
  // An empty image also hides the view, which makes the next shot fly to the left edge as the
  // first of a series does.
  if (strip.empty()) {
    stripView_->setImage(QImage());
    stripView_->hide();
    return;
  }
  const QImage image = platform::toQImage(strip);
  stripView_->setImage(image);
  // The height is fixed and the width follows the image: a 4000 by 1000 panorama becomes 400 by
  // 100. Whatever exceeds the screen's width is clipped by the parent.
  stripView_->setGeometry(QRectF(0, 0, widthAtHeight(image, kStripHeight), kStripHeight).toRect());
  stripView_->show();
}

void StitchCameraViewController::takePhotoAnimation(const cv::Mat& image, std::function<void()> completion) {
  QWidget& root = *view();
  auto* flying = new platform::ImageView(&root);
  flying->setContentMode(platform::ContentMode::scaleToFill);
  flying->setImage(platform::toQImage(image));
  platform::Layer::of(*flying).setBorderColor(QColor(Qt::white));
  platform::Layer::of(*flying).setBorderWidth(2);
  flying->setGeometry(root.rect());
  insertSubview(root, *flying, 1);
  const QImage shown = stripView_->isHidden() ? QImage() : stripView_->image();
  // The shot lands overlapping the end of the strip by 30 points: with a strip 300 wide it goes to
  // x = 270, and with none to 0.
  const double x = shown.isNull() ? 0 : widthAtHeight(shown, kStripHeight) - 30;
  // The landing width keeps the photo's proportions, so 3000 columns by 4000 rows become 75 by
  // 100. The lower bound of 1 avoids dividing by zero rows.
  const QRectF to(x, (flying->height() - kStripHeight) / 2, kStripHeight * image.cols / std::max(image.rows, 1), kStripHeight);
  platform::animateFrame(*flying, to, std::chrono::milliseconds(500),
                         [flying = QPointer<QWidget>(flying), completion = std::move(completion)](bool) {
                           // The flying copy is removed first, so it doesn't cover whatever
                           // `completion` draws. `completion` runs whatever the animation's flag
                           // says, and it must hold a function, because calling an empty
                           // std::function throws.
                           platform::removeFromSuperview(flying);
                           completion();
                         });
}

void StitchCameraViewController::showAlert(PhotoSeriesAlert alert) {
  const auto button = [](const std::optional<PhotoSeriesAlert::Button>& b) -> std::optional<CustomAlertButtonConfig> {
    if (!b) return std::nullopt;
    return alertButton(*b);
  };
  // The moves take just the title and the message, so the buttons can still be read in the same
  // call, in whichever order the arguments are evaluated.
  AlertManager::shared().showAlert(std::move(alert.title), std::move(alert.message), button(alert.left),
                                   button(alert.right), *this, AlertPriority::normal);
}

void StitchCameraViewController::showCountdownEnd(std::string title, std::string actionTitle, std::function<void()> action) {
  auto alert = platform::makeScreen<platform::PlatformAlert>(QString::fromStdString(title), QString());
  alert->addAction({QString::fromStdString(actionTitle), platform::AlertAction::Style::standard, std::move(action)});
  // Presented directly by this screen, so the alert priority used in showAlert plays no part here.
  present(alert, true);
}

void StitchCameraViewController::showFramingMask(std::int64_t maskStyle) {
  QWidget& root = *view();
  // Removing the earlier mask keeps repeated calls from stacking masks on one another.
  if (framingMask_) platform::removeFromSuperview(framingMask_);
  // Just 3 is tested; every other value gets the point-of-purchase mask.
  if (maskStyle == 3) {
    framingMask_ = new PriceTagMaskView(&root);
  } else {
    framingMask_ = new PointOfPurchaseMask(&root);
  }
  framingMask_->setGeometry(root.rect());
  insertSubview(root, *framingMask_, 1);
}

void StitchCameraViewController::showPanorama(const cv::Mat& image) {
  SingleImagePreview::show(platform::toQImage(image), *view());
}

void StitchCameraViewController::showTilt(double pitch, double yaw, bool isStable) {
  // The model supplies two angles, so the middle one is passed as a constant 0.
  animationView_->transformXYZ(pitch, 0, yaw, isStable);
}

void StitchCameraViewController::angleAdapted() {
  if (!animationView_->canChange()) return;
  animationView_->hiddenAndReset();
  // Asked again because the reset may have changed the answer; the strip returns only if the guide
  // still allows it.
  if (animationView_->canChange()) imgvPreview_->show();
}

// Before the widgets are built there is no guide, and that counts as hidden, so the model may ask
// at any time.
bool StitchCameraViewController::isTiltGuideHidden() const { return !animationView_ || animationView_->isHidden(); }

// Torch, exposure and menu ------------------------------------------------------------------------

void StitchCameraViewController::torchClicked() {
  const auto camera = model_->camera();
  const auto device = camera ? camera->camera() : nullptr;
  if (!device) return;
  // The colour changes when the torch reports its state, not on the tap itself. The button is held
  // weakly because it may be gone by then.
  openTorch(*device, [button = buttonTorch_](bool on) {
    if (!button) return;
    QColor color = on ? toQColor(mainColor()) : QColor(Qt::black);
    color.setAlphaF(on ? 0.4f : 0.2f);
    platform::Layer::of(*button).setBackgroundColor(color);
  });
}

void StitchCameraViewController::showExposure() {
  Log::log("", "ExposureClicked", LogType::info);
  const auto camera = model_->camera();
  const auto device = camera ? camera->camera() : nullptr;
  // The slider runs opposite to the device's bias: a bias of 2 puts it at -2. sliderValueChanged
  // negates again on the way back, so dragging to -3 passes 3 to the camera. Both signs have to
  // change together.
  if (device) sliderExposure_->setValue(-device->exposureTargetBias());
  sliderExposure_->show();
  sliderExposure_->raise();
  buttonExposure_->hide();
  hiddenAfter(kExposureQuiet);
}

void StitchCameraViewController::sliderValueChanged(float value) {
  QColor color = value > 0 ? QColor(Qt::black) : toQColor(mainColor());
  // Opacity grows with the distance from zero: 0 gives 0.2, 4 gives 0.6 and 8 gives 1.
  color.setAlphaF(static_cast<float>(std::fabs(value) * 0.125 * 0.8 + 0.2));
  platform::Layer::of(*buttonExposure_).setBackgroundColor(color);
  if (const auto camera = model_->camera()) camera->changeExposure(-value);
  // Each movement restarts the quiet period, so the slider stays up during a drag, even when there
  // is no camera to adjust.
  hiddenAfter(kExposureQuiet);
}

void StitchCameraViewController::hiddenAfter(double seconds) {
  const auto executor = platform::mainExecutor();
  const platform::Duration quiet = platform::durationFromSeconds(seconds);
  // Each call posts its own task and moves this shared time forward, which is what disarms the
  // earlier tasks; none is cancelled. With 1.5 s and calls at 0 and 1, the task at 1.5 sees 0.5 s
  // elapsed and returns, and the one at 2.5 sees 1.5 s and hides the slider.
  beginTime_ = executor->clock().now();
  // The task runs on the executor, so its clock outlives the task; holding the executor itself would
  // keep it and this task alive for ever when the task never runs.
  executor->postAfter(quiet, [self = QPointer<StitchCameraViewController>(this), clock = &executor->clock(), quiet] {
    // The null test must come first, since the screen may be destroyed while the task waits.
    if (!self || clock->now() - self->beginTime_ < quiet) return;
    self->sliderExposure_->hide();
    self->buttonExposure_->show();
  });
}

void StitchCameraViewController::openMenu() {
  // Flipped before anything else, because the icon, both animations and the button's place at the
  // next layout follow the new state.
  isOpenMenu_ = !isOpenMenu_;
  const QImage image = bundleImage(isOpenMenu_ ? "icon_menu_close" : "icon_menu_open");
  btnOpera_->startAnimatingWithRect(*view(), image, btnOpera_->geometry().center(), isOpenMenu_);
  menuView_->startAnimatingWithRect(isOpenMenu_);
}

}  // namespace vantelle
