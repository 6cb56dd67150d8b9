/*
 * Runs the capture screen's side menu, a bar with mode, brightness and flashlight buttons, and the
 * button view that glides between two positions. initView builds the bar once;
 * startAnimatingWithRect then slides it in from the right edge or out again. The exposure slider
 * and the button for the other mode are children of the parent view, not of the bar, so they are
 * shown, raised and hidden separately. Slider changes go to the camera and restart the quiet time
 * after which the slider hides. A mode change is only requested here: the alert's yes button calls
 * changeModeCallBack_.
 */
#include "StitchModules/Views/UIMenuView.h"

#include <chrono>

#include "StitchModules/Views/SideMenuLayout.h"
#include "Tools/CaptureDeviceFormats.h"
#include "Utils/Constants.h"
#include "Utils/LocalizationHelper.h"
#include "View/AlertManager.h"
#include "View/BundleImage.h"
#include "View/Colors.h"
#include "View/Fonts.h"
#include "platform/devices/CaptureDevice.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/FloatSlider.h"
#include "platform/qt/FrameAnimation.h"
#include "platform/qt/Layer.h"
#include "platform/qt/Screen.h"
#include "platform/qt/ViewHierarchy.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

constexpr auto kBarSlide = 300ms;
constexpr auto kButtonGlide = 500ms;
constexpr double kSliderQuiet = 1.5;  // seconds

QString localized(std::string_view key) {
  return QString::fromStdString(LocalizationHelper::shared().localizedString(key));
}

// The frame is in the coordinates of the given parent, which is the bar for some buttons and the
// parent view for others.
platform::Button* makeBarButton(QWidget& parent, const QRectF& frame, const QString& title) {
  auto* button = new platform::Button(&parent);
  button->setGeometry(frame.toRect());
  button->setFont(f13());
  button->setTitleColor(Qt::white);
  button->setTitle(title);
  return button;
}

QColor halfBlack() { return QColor::fromRgbF(0, 0, 0, 0.5f); }

}  // namespace

UIMenuView::UIMenuView(QWidget* parent) : QWidget(parent), beginTime_(platform::mainExecutor()->clock().now()) {}

void UIMenuView::initView(QWidget& parentView, bool isChangeMode, std::shared_ptr<platform::CaptureDevice> camera,
                          bool isClassis) {
  if (isInit_) return;
  isInit_ = true;
  parentView_ = &parentView;
  camera_ = std::move(camera);
  isClassisMode_ = isClassis;
  const double W = parentView.width();
  const double H = parentView.height();
  const SideMenuLayout layout = sideMenuLayout(W, Constants::statusBarHeight(), isChangeMode);
  platform::Layer::of(*this).setBackgroundColor(halfBlack());
  setGeometry(QRectF(0, H - 160, W, SideMenuLayout::kBarHeight).toRect());

  // The two mode buttons are made only when changing mode is offered, which is why other methods
  // test switchToModeButton_ before using it.
  if (isChangeMode) {
    const QMargins inset(static_cast<int>(layout.modeTitleInset), 0, 0, 0);
    originalModeButton_ = makeBarButton(*this, *layout.originalModeButton, {});
    originalModeButton_->setContentHorizontalAlignment(Qt::AlignLeft);
    originalModeButton_->setContentInsets(inset);
    // The other mode's button has not been made yet, so the title starts with the up arrow.
    updateOriginalModeTitle();
    connect(originalModeButton_, &QAbstractButton::clicked, this, [this] { changeModeClick(); });

    // Carries the name of the mode that is not active, hence the negated flag.
    switchToModeButton_ = makeBarButton(parentView, *layout.switchToModeButton, modeTitle(!isClassis));
    switchToModeButton_->setContentHorizontalAlignment(Qt::AlignLeft);
    switchToModeButton_->setContentInsets(inset);
    platform::Layer::of(*switchToModeButton_).setBackgroundColor(halfBlack());
    switchToModeButton_->hide();
    connect(switchToModeButton_, &QAbstractButton::clicked, this, [this] { changeToModeClick(); });
  }

  brightnessButton_ = makeBarButton(*this, layout.brightnessButton, localized("btn_brightness"));
  connect(brightnessButton_, &QAbstractButton::clicked, this, [this] { brightnessClick(); });
  flashlightButton_ = makeBarButton(*this, layout.flashlightButton, localized("btn_open_flash"));
  connect(flashlightButton_, &QAbstractButton::clicked, this, [this] { openOrCloseFlashlight(); });

  sliderExposure_ = new platform::FloatSlider(&parentView);
  sliderExposure_->setGeometry(layout.slider.toRect());
  const QImage thumb = bundleImage("camera_brighten");
  // Scaled to exactly 20 by 20, whatever the proportions of the image.
  if (!thumb.isNull()) sliderExposure_->setThumbImage(thumb.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  sliderExposure_->setMaximumTrackColor(Qt::white);
  sliderExposure_->setMinimumTrackColor(colorFromHex("#17C6FF"));
  sliderExposure_->setRange(-8, 8);
  sliderExposure_->hide();
  // The slider belongs to the parent view and may outlive the menu, so the menu is held weakly.
  sliderExposure_->setValueChanged([self = QPointer<UIMenuView>(this)](float value) {
    if (self) self->sliderValueChanged(value);
  });

  setParent(&parentView);
  raise();
  // Stays hidden until startAnimatingWithRect opens it.
  hide();
}

QString UIMenuView::modeTitle(bool classic) const { return localized(classic ? "btn_classic_mode" : "btn_video_mode"); }

// The arrow points up while the other mode is hidden above the bar, down while it shows.
void UIMenuView::updateOriginalModeTitle() {
  // isHidden reads the button's own flag, so the answer holds even while the parent view is not on
  // screen.
  const bool offered = switchToModeButton_ && !switchToModeButton_->isHidden();
  originalModeButton_->setTitle(modeTitle(isClassisMode_) + (offered ? " ▼" : " ▲"));
}

void UIMenuView::startAnimatingWithRect(bool isOpen) {
  if (!parentView_) return;
  const double W = parentView_->width();
  const double y = Constants::statusBarHeight() + 100;
  const QRectF row(0, y, W, SideMenuLayout::kBarHeight);
  platform::setViewAlpha(*this, 1);
  // Stops the running slide before the start frame is set, as it would otherwise go on moving the
  // bar.
  if (slide_) slide_->stop();
  if (isOpen) {
    show();
    // Starts just outside the right edge: in a parent 390 wide, the bar slides from x = 390 to 0.
    setGeometry(QRectF(W, y, W, SideMenuLayout::kBarHeight).toRect());
  } else {
    // This button is not a child of the bar and would stay behind when the bar slides away.
    if (switchToModeButton_) switchToModeButton_->hide();
    setGeometry(row.toRect());
  }
  // Closing shrinks the bar to zero width at the right edge. Once that slide has finished, the bar
  // is hidden and gets its full row back.
  const QRectF to = isOpen ? row : QRectF(W, y, 0, SideMenuLayout::kBarHeight);
  // A slide cut short by the next one leaves the bar to it.
  slide_ = platform::animateFrame(*this, to, kBarSlide, [self = QPointer<UIMenuView>(this), isOpen, row](bool finished) {
    if (!self || !finished) return;
    self->setVisible(isOpen);
    self->setGeometry(row.toRect());
  });
}

void UIMenuView::openOrCloseFlashlight() {
  if (!camera_) return;
  // Flag and title follow the state that openTorch reports, not the click. The title names the
  // next action, so it offers closing while the light is on.
  openTorch(*camera_, [this](bool on) {
    isOpenTorch_ = on;
    flashlightButton_->setTitle(localized(on ? "btn_close_flash" : "btn_open_flash"));
  });
}

void UIMenuView::brightnessClick() {
  // A second click hides the slider at once, without waiting for the quiet time.
  if (!sliderExposure_->isHidden()) {
    sliderExposure_->hide();
    return;
  }
  sliderExposure_->show();
  sliderExposure_->raise();
  // Read from the camera at each showing, so the thumb starts at the bias in force.
  if (camera_) sliderExposure_->setValue(camera_->exposureTargetBias());
  hiddenAfter(kSliderQuiet);
}

void UIMenuView::sliderValueChanged(float value) {
  changeExposure(value);
  hiddenAfter(kSliderQuiet);
}

void UIMenuView::changeExposure(float value) {
  // The qualified name is needed: inside the class, the member of the same name hides the free
  // function.
  if (camera_) vantelle::changeExposure(*camera_, value);
}

// Pending tasks are not cancelled; each one checks on arrival whether a later call has moved
// beginTime_. With 1.5 s of quiet, calls at 0 and 1 s post tasks for 1.5 and 2.5 s: the first
// finds only 0.5 s elapsed and does nothing, the second finds 1.5 s and hides the slider.
void UIMenuView::hiddenAfter(double seconds) {
  const auto executor = platform::mainExecutor();
  const platform::Duration quiet = platform::durationFromSeconds(seconds);
  beginTime_ = executor->clock().now();
  executor->postAfter(quiet, [self = QPointer<UIMenuView>(this), executor, quiet] {
    if (self && self->sliderExposure_ && executor->clock().now() - self->beginTime_ >= quiet) self->sliderExposure_->hide();
  });
}

void UIMenuView::changeModeClick() {
  if (!switchToModeButton_) return;
  switchToModeButton_->setVisible(switchToModeButton_->isHidden());
  if (!switchToModeButton_->isHidden()) switchToModeButton_->raise();
  // Comes after the visibility change, because the arrow is chosen from the button's current
  // state.
  updateOriginalModeTitle();
}

void UIMenuView::changeToModeClick() {
  platform::Screen* screen = platform::Screen::holding(parentView_);
  // The alert needs a screen to appear on, so without one the click does nothing.
  if (!screen) return;
  const QColor darkText = Qt::black;
  // The empty last field means that choosing no runs no action of this view.
  CustomAlertButtonConfig no{LocalizationHelper::shared().localizedString("no"), darkText, systemFont(18), {}};
  CustomAlertButtonConfig yes{LocalizationHelper::shared().localizedString("yes"), colorFromHex("#3095FF"),
                              systemFont(18), [self = QPointer<UIMenuView>(this)] {
                                if (self && self->changeModeCallBack_) self->changeModeCallBack_(true);
                              }};
  AlertManager::shared().showAlert(std::nullopt, LocalizationHelper::shared().localizedString("change_take_way"),
                                   std::move(no), std::move(yes), *screen, AlertPriority::normal);
}

void UIMenuButtonView::startAnimatingWithRect(QWidget& parentView, QImage image, QPointF /*centerRect*/, bool isOpen) {
  setImage(image);
  // Moved only after setImage has used it; the other way round, setImage would receive an emptied
  // image.
  image_ = std::move(image);
  screenWidth_ = parentView.width();
  screenHeight_ = parentView.height();
  isAnimationing_ = true;
  isOpen_ = isOpen;
  // Without an image the new state is stored, but the button does not move.
  if (!image_.isNull()) stepAnimation();
}

void UIMenuButtonView::stepAnimation() {
  if (!isAnimationing_) return;
  const double sb = Constants::statusBarHeight();
  QRectF frame(QPointF(0, 0), QSizeF(width(), height()));
  // The glide starts at the centre for the opposite state and ends at the one for isOpen_,
  // wherever the button was before. Only the centre moves; the size stays the button's own.
  frame.moveCenter(menuButtonCentre(screenWidth_, sb, !isOpen_));
  setGeometry(frame.toRect());
  platform::setViewAlpha(*this, 1);
  frame.moveCenter(menuButtonCentre(screenWidth_, sb, isOpen_));
  if (glide_) glide_->stop();
  glide_ = platform::animateFrame(*this, frame, kButtonGlide,
                                  [self = QPointer<UIMenuButtonView>(this), frame](bool finished) {
                                    if (self && finished) self->setGeometry(frame.toRect());
                                  });
}

}  // namespace vantelle
