/*
 * Builds the widgets of the video capture screen and keeps them in step with a model that makes
 * the decisions. Button clicks go straight to the model, which answers through the display
 * interface, mainly by sending a full set of control states. The model exists from construction,
 * but the widgets only after initViewController(), which registers the screen as display as its
 * second-to-last step. Until then the layout pass returns early, and the display methods must not
 * be called.
 */
#include "StitchModules/Controllers/StitchVideoViewController.h"

#include "Utils/Constants.h"
#include "View/AlertManager.h"
#include "View/BundleImage.h"
#include "View/Colors.h"
#include "View/Fonts.h"
#include "platform/qt/ImageConversion.h"
#include "platform/qt/Layer.h"
#include "platform/qt/PlatformAlert.h"

namespace vantelle {
namespace {

// Keeps the screen on while a capture screen shows. A desktop window has no idle timer, so nothing
// happens here; the hook marks where a phone's host would act.
void setIdleTimerDisabled(bool /*disabled*/) {}

// The parent owns the button and deletes it. The size is set here because centre() later reads it.
platform::Button* makeButton(QWidget& parent, QSize size) {
  auto* button = new platform::Button(&parent);
  button->resize(size);
  return button;
}

// Places the view by its middle, using its current size, so any resize has to come first. An 80
// wide button centred on x = 195 gets its left edge at 195 - 40 = 155. A null view is skipped.
void centre(QWidget* view, double x, double y) {
  if (view) view->move(static_cast<int>(x - view->width() / 2.0), static_cast<int>(y - view->height() / 2.0));
}

// Blue is the one colour with its own value here; any other title colour comes out black.
CustomAlertButtonConfig alertButton(const VideoAlertButton& button) {
  return {button.title, button.color == AlertTitleColor::blue ? colorFromHex("#3095FF") : QColor(Qt::black),
          systemFont(18), button.action};
}

}  // namespace

// Making the model here lets the host use settings() and setCallbacks() before any view exists.
StitchVideoViewController::StitchVideoViewController(std::shared_ptr<VideoStitchEngine> engine)
    : model_(VideoScreenModel::make(std::move(engine))) {}

// The model is shared and may outlive the screen, so its pointer back to this display is cleared
// first.
StitchVideoViewController::~StitchVideoViewController() { model_->setDisplay(nullptr); }

void StitchVideoViewController::viewDidLoad() {
  platform::Layer::of(*view()).setBackgroundColor(QColor(Qt::black));
  model_->viewDidLoad();
}

// Siblings in Qt stack in the order they are made, so the preview comes first and lies under the
// guides and buttons. Calling this twice would build a second set of widgets over the first.
void StitchVideoViewController::initViewController() {
  QWidget& root = *view();
  const auto layer = model_->previewLayer();
  layer->setBackgroundColor({0, 0, 0, 1});
  preview_ = new platform::CameraPreviewView(root, layer);

  guideDraw_ = new GuideDraw(&root);
  guideDraw_->hide();
  guideTake_ = new GuideTake(&root);
  guideTake_->initView(root);
  guideDraw_->setGuideTake(guideTake_);
  showPanoImage_ = new PreviewPanoView(&root);
  showPanoImage_->initView(root);
  // Made without a parent, so setParent() both places it in the screen and hands over its
  // ownership. It stays hidden until the model sends a countdown.
  countdownView_ = new CountdownView(0);
  countdownView_->setParent(&root);
  countdownView_->hide();

  operaView_ = new QWidget(&root);
  btnOpera_ = new UIMenuButtonView(&root);
  btnOpera_->resize(40, 40);
  btnOpera_->setImage(bundleImage("icon_menu_open"));
  connect(btnOpera_, &QAbstractButton::clicked, this, &StitchVideoViewController::openMenu);
  btnBack_ = new platform::Button(&root);
  btnBack_->setObjectName("back");  // object names: for hosts' scripted runs
  btnBack_->setGeometry(0, static_cast<int>(Constants::statusBarHeight() + 15), 28, 35);
  btnBack_->setTitle("");
  btnBack_->setTitleColor(colorFromHex("ffffff"));
  btnBack_->setImage(bundleImage("icon_back"));
  btnBack_->setContentInsets(QMargins(0, 5, 0, 5));
  connect(btnBack_, &QAbstractButton::clicked, this, &StitchVideoViewController::cancelClick);
  undoButton_ = makeButton(root, {50, 50});
  undoButton_->setObjectName("undo");
  undoButton_->setBackgroundImage(bundleImage("icon_video_redo"));
  connect(undoButton_, &QAbstractButton::clicked, this, &StitchVideoViewController::didUndoPhoto);
  finishButton_ = makeButton(root, {50, 50});
  finishButton_->setObjectName("finish");
  finishButton_->setBackgroundImage(bundleImage("button_complete"));
  connect(finishButton_, &QAbstractButton::clicked, this, &StitchVideoViewController::finishTakePhoto);
  btnStartTake_ = makeButton(root, {80, 80});
  btnStartTake_->setObjectName("take");
  btnStartTake_->setImage(bundleImage("record"));
  connect(btnStartTake_, &QAbstractButton::clicked, this, &StitchVideoViewController::didStartTakePhoto);

  const VideoScreenSettings& settings = model_->settings;
  menuView_ = new UIMenuView(&root);
  menuView_->initView(root, settings.isAllowChangeMode, model_->camera(), false);
  model_->startMagnetometerUpdates();
  // Only a true value changes the mode. The callback holds the model weakly, since the menu should
  // not keep it alive.
  menuView_->setChangeModeCallBack([model = std::weak_ptr<VideoScreenModel>(model_)](bool change) {
    const auto self = model.lock();
    if (change && self) self->changeTakeMode();
  });

  stopSwitch_ = new StopCustomSwitch(&root);
  stopSwitch_->setObjectName("stop switch");
  stopSwitch_->hide();
  finishButton_->hide();
  mTakeInstructions_ = std::make_unique<TakeInstructions>();
  mTakeInstructions_->initView(root, "video", settings.isFirstUse, "");
  // The handler's answer goes back to the switch; with the model gone it is false.
  stopSwitch_->setValueChangedHandle([model = std::weak_ptr<VideoScreenModel>(model_)](bool) {
    const auto self = model.lock();
    return self && self->stopSwitchValueChanged();
  });
  setIdleTimerDisabled(true);
  // Children made after their parent is shown stay hidden until shown.
  for (QWidget* control : {operaView_.data(), static_cast<QWidget*>(btnOpera_), static_cast<QWidget*>(btnBack_)}) {
    control->show();
  }
  // Registered only now because controlsChanged() uses the widgets without null tests. The layout
  // call after it is needed because the root may already have its final size, in which case no
  // further layout pass would place the new widgets.
  model_->setDisplay(this);
  viewDidLayoutSubviews();
}

void StitchVideoViewController::viewDidLayoutSubviews() {
  // A layout pass can come before initViewController(); the missing start button then stands for
  // all the widgets not yet built.
  if (!btnStartTake_) return;
  QWidget& root = *view();
  const double W = root.width();
  const double H = root.height();
  const double sb = Constants::statusBarHeight();
  model_->previewLayer()->setFrame({0, 0, W, H});
  // In a root of 390 x 844 the bottom row is centred on y = 764, with undo at x = 75, start at 195
  // and finish at 340.
  centre(btnStartTake_, W / 2, H - 80);
  centre(undoButton_, W / 2 - 120, H - 80);
  centre(finishButton_, W - 50, H - 80);
  centre(btnOpera_, W - 50, sb + 70);
  guideDraw_->setGeometry(0, 0, static_cast<int>(W), static_cast<int>(H));
  // Resized before it is centred, as centre() works from the current size. It shares the start
  // button's spot, which it takes over during a capture.
  stopSwitch_->resize(150, 80);
  centre(stopSwitch_, W / 2, H - 80);
  stopSwitch_->setConfig(StopSwitchConfig{0, 5});
  stopSwitch_->updateUI();
  countdownView_->setGeometry(0, static_cast<int>(sb + 50), static_cast<int>(W), 50);
}

// Runs at each appearance, so a permission changed while the screen was away is noticed on return.
void StitchVideoViewController::viewDidAppear(bool) { model_->checkCameraPermissions(); }

void StitchVideoViewController::viewDidDisappear(bool) {
  model_->viewDidDisappear();
  setIdleTimerDisabled(false);
}

void StitchVideoViewController::openMenu() {
  // Flipped first, so the icon and both animations below use the new state.
  isOpenMenu_ = !isOpenMenu_;
  // The centre is taken from a QRectF because QRect counts its right edge one pixel short: for a
  // 40 wide button at x = 320, QRect gives 339 and QRectF gives 340. The point is in the root's
  // coordinates, as the button is its direct child.
  btnOpera_->startAnimatingWithRect(*view(), bundleImage(isOpenMenu_ ? "icon_menu_close" : "icon_menu_open"),
                                    QRectF(btnOpera_->geometry()).center(), isOpenMenu_);
  menuView_->startAnimatingWithRect(isOpenMenu_);
}

// Each call carries the complete state and overwrites what is shown, so the order of earlier calls
// does not matter and repeating one is harmless.
void StitchVideoViewController::controlsChanged(const VideoControls& controls) {
  btnStartTake_->setVisible(controls.startButtonVisible);
  btnStartTake_->setEnabled(controls.startButtonEnabled);
  btnStartTake_->setImage(bundleImage(controls.startButtonImage));
  guideDraw_->setVisible(controls.guideDrawVisible);
  guideTake_->setVisible(controls.guideTakeVisible);
  stopSwitch_->setVisible(controls.stopSwitchVisible);
  stopSwitch_->updateTakeCount(controls.takeCount);
  undoButton_->setVisible(controls.undoButtonVisible);
  finishButton_->setVisible(controls.finishButtonVisible);
  // Visibility depends on whether a countdown is present, not on its number, so a value of 0 is
  // still displayed.
  countdownView_->setVisible(controls.countdown.has_value());
  if (controls.countdown) {
    countdownView_->setCountdownTime(*controls.countdown);
    countdownView_->updateUI();
    // Brought to the front, since the buttons, menu and switch were made later and would otherwise
    // lie above it.
    countdownView_->raise();
  }
}

// The check is done by the guide view, and its verdict goes back to the model, which has no access
// to the widget itself.
bool StitchVideoViewController::sensorChecked(const platform::DeviceMotion& motion, float allowYaw, float allowPitch) {
  return guideTake_->sensorChecked(motion, allowYaw, allowPitch);
}

void StitchVideoViewController::updateDrawData(std::vector<float> status) { guideDraw_->updateDrawData(std::move(status)); }

void StitchVideoViewController::hintGuideMessage(const std::string& message, int level) {
  guideTake_->hintGuideMessage(message, level, false);
}

void StitchVideoViewController::callbackSDKError(int code) { guideTake_->callbackSDKError(code, 0, videoSDK_); }

void StitchVideoViewController::showPanorama(const cv::Mat& image) { showPanoImage_->updateImage(platform::toQImage(image)); }

void StitchVideoViewController::showAlert(VideoAlert alert) {
  // An absent button stays absent, so the same path serves alerts with one or two buttons. The
  // alert has no title, only its message.
  const auto config = [](const std::optional<VideoAlertButton>& button) -> std::optional<CustomAlertButtonConfig> {
    if (!button) return std::nullopt;
    return alertButton(*button);
  };
  AlertManager::shared().showAlert(std::nullopt, std::move(alert.message), config(alert.left), config(alert.right), *this,
                                   0.7, AlertPriority::normal);
}

// Shows a system-style alert with a title, an empty message and a single button that carries the
// given action.
void StitchVideoViewController::showPlatformAlert(std::string title, std::string actionTitle,
                                                  std::function<void()> action) {
  const auto alert = platform::makeScreen<platform::PlatformAlert>(QString::fromStdString(title), QString());
  alert->addAction({QString::fromStdString(actionTitle), platform::AlertAction::Style::standard, std::move(action)});
  present(alert, true);
}

}  // namespace vantelle
