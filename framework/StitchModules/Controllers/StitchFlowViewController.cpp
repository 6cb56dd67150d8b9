/*
 * Connects the flow capture's decision model, camera adapter and on-screen controls, and carries
 * messages between them. Published states, motion warnings, long waits and thermal changes go to
 * the model, which answers through the display and control interfaces this class implements.
 * Button taps go to the model too, while touches outside the controls go to the UI manager. The
 * three parts are made when the view loads, so the methods that use them without a null test need
 * a loaded view. Closures handed to longer-lived objects hold the model or the screen weakly and
 * do nothing once it is gone.
 */
#include "StitchModules/Controllers/StitchFlowViewController.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include "StitchModules/Controllers/ProgressAlertView.h"
#include "StitchModules/Controllers/StitchFlowEditController.h"
#include "StitchModules/Views/GuideButtons.h"
#include "StitchModules/Views/TakeInstructions.h"
#include "StitchModules/Views/TipBubbleView.h"
#include "Tools/CaptureDeviceFormats.h"
#include "Tools/SDKCrashHandler.h"
#include "Tools/ThermalMonitor.h"
#include "Utils/Console.h"
#include "Utils/Log.h"
#include "Utils/LogReporter.h"
#include "View/AlertManager.h"
#include "View/Colors.h"
#include "View/CustomAlertHelper.h"
#include "View/Fonts.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/CameraPreviewView.h"
#include "platform/qt/HostWindow.h"
#include "platform/qt/Layer.h"

namespace vantelle {
namespace {

// Height kept free under the camera preview; it comes from the UI manager so that both agree on
// where the picture ends.
constexpr double kBottomBar = StitchFlowUIManager::kBottomBarHeight;

}  // namespace

// The model, adapter and subscription come from viewDidLoad, so a screen whose view never loaded
// has nothing to undo, and model_ would still be null at detach(). The thermal listener sits in a
// shared object and has to be cleared by hand, as it would otherwise stay registered after the
// screen.
StitchFlowViewController::~StitchFlowViewController() {
  if (!isViewLoaded()) return;
  LogReporter::shared().onTaggedLog("SDK_Lifecycle", "FlowStitchCamera deinit");
  ThermalMonitor::shared().setOnThermalStateChange({});
  cancellables_ = {};
  // A thermal change caught on its way may keep the model a moment longer than this screen.
  model_->detach();
}

void StitchFlowViewController::viewDidLoad() {
  LogReporter::shared().onTaggedLog("SDK_Lifecycle", "FlowStitchCamera init");
  SDKCrashHandler::installHandlers();
  // The model comes first because the subscriptions and alert buttons below take weak pointers
  // from model_; taken from a null model_, they would stay empty and drop every event. It receives
  // this screen by reference, as display and as capture control, which is why the destructor
  // detaches it. The closures are read here, so the host has to set them earlier.
  model_ = StitchFlowScreenModel::make(*this, *this, cameraConfig,
                                       {takeSinglePhotoCallback, endTakePhotoCallback, clearAll, quitCallback}, this);
  model_->checkAndHandleCrash();
  SDKCrashHandler::checkAndCleanupLastCrashPath();
  adapter_ = StitchFlowAdapter::make(cameraConfig, services);
  uiManager_ = StitchFlowUIManager::make(*view(), adapter_->cameraManager(), cameraConfig, services.settings);
  // This pointer shares the screen's own reference count but points at its delegate base.
  // shared_from_this() needs the screen to be held by a shared_ptr already, which makeScreen
  // provides.
  uiManager_->setDelegate(std::shared_ptr<StitchFlowUIManagerDelegate>(shared_from_this(), this));
  view()->installEventFilter(this);
  // Called after the model and the UI manager exist, since the completion uses one for its failure
  // alert and the other for the controls.
  setupCamera();
  setupSubscriptions();
  // Called on the notifying thread; the model moves the report to the main thread.
  ThermalMonitor::shared().setOnThermalStateChange(
      [weak = std::weak_ptr<StitchFlowScreenModel>(model_)](ThermalMonitor::ThermalLevel level) {
        if (const auto model = weak.lock()) model->thermalStateChanged(level);
      });
}

// Asks for the camera and finishes the screen in the completion. The control column, preview and
// motion monitoring come only on success; on failure the alert is all the user gets.
void StitchFlowViewController::setupCamera() {
  const std::weak_ptr<platform::Screen> weak = weak_from_this();
  adapter_->cameraManager()->setupCamera(
      CameraManager::CameraConfig::defaultConfig(), [this, weak](std::optional<platform::Error> failure) {
        // The captured this is a plain pointer, so the weak pointer has to be tested before any
        // member is touched.
        if (!weak.lock()) return;
        if (failure) {
          LogReporter::shared().onTaggedLog("SDK_Camera", "FlowStitch camera setup failed");
          printLine("Camera setup failed: " + failure->localizedDescription);
          // Without a camera there are no controls and no way back: the camera alert's "ok" quits.
          showAlert(cameraErrorAlert(*failure));
          return;
        }
        LogReporter::shared().onTaggedLog("SDK_Camera", "FlowStitch camera setup successful");
        printLine("Camera setup successful");
        setupCameraUI();
        adapter_->setupMotionMonitoring(allowRoll, allowPitch, allowVelocity);
      });
}

void StitchFlowViewController::setupCameraUI() {
  QWidget& host = *view();
  const auto& camera = adapter_->cameraManager();
  // The preview spans the full width and stops above the bottom bar: if the bar were 120 high, a
  // view of 390 x 800 would get a layer of 390 x 680. The size is taken once, here.
  const auto layer = camera->createPreviewLayer(cv::Rect2d(0, 0, host.width(), host.height() - kBottomBar));
  // Deleting null is harmless on the first run; on a later one this removes the old preview, which
  // would otherwise stay as a second child of the view.
  delete preview_;
  preview_ = new platform::CameraPreviewView(host, layer);
  platform::Layer::of(host).setBackgroundColor(QColor(Qt::black));
  uiManager_->setupRightControlView(camera);
}

// Runs at each appearance, so the camera is also started again on coming back to this screen.
// Without a loaded view there is no adapter and nothing to start.
void StitchFlowViewController::viewWillAppear(bool) {
  if (adapter_) adapter_->cameraManager()->startRunning();
}

// Routes the adapter's four outputs. States are delivered on the main executor, as the model
// changes widgets in response. The closures hold the model weakly, so the adapter does not keep it
// alive.
void StitchFlowViewController::setupSubscriptions() {
  const std::weak_ptr<StitchFlowScreenModel> weak = model_;
  cancellables_ = adapter_->statePublisher().subscribe(*platform::mainExecutor(), [weak](const StitchFlowState& state) {
    if (const auto model = weak.lock()) model->handleStateChange(state.phase, state.context);
  });
  adapter_->onMotionHint = [weak](const MotionMonitor::MotionWarningType& warning) {
    if (const auto model = weak.lock()) model->handleMotionWarning(warning);
  };
  adapter_->onLongWait = [weak](std::int64_t elapsedMilliseconds) {
    if (const auto model = weak.lock()) model->longWait(elapsedMilliseconds);
  };
  // The submit closure belongs to the host and may be empty; calling an empty std::function
  // throws, hence the test.
  adapter_->onSubmitResult = [weak](const std::string& panorama, const std::string& info, const std::string& video) {
    if (const auto model = weak.lock())
      if (const auto& submit = model->callbacks().endTakePhoto) submit(panorama, info, video);
  };
}

// Before the view loads there is no model, and the paths are dropped.
void StitchFlowViewController::processImages(std::vector<std::string> paths) {
  if (model_) model_->processImages(std::move(paths));
}

// Gives an empty list both before the view loads and while no handover has been started.
std::vector<std::string> StitchFlowViewController::processedImages() const {
  const auto& handover = model_ ? model_->currentProcessing() : nullptr;
  return handover ? handover->handed() : std::vector<std::string>{};
}

void StitchFlowViewController::uiManagerDidTapStartButton() { model_->recordButtonTapped(); }

void StitchFlowViewController::uiManagerDidTapBackButton() {
  Log::log("", "CancelClicked", LogType::info);
  model_->quit();
}

// The filter is installed on the screen's view alone, so the position is already in that view's
// coordinates. Returning true ends the event here; other events go on to the base class.
bool StitchFlowViewController::eventFilter(QObject* watched, QEvent* event) {
  // Presses no control took reach the screen's view: the tip and the open slider may use them.
  if (watched == viewIfLoaded() && event->type() == QEvent::MouseButtonPress && uiManager_) {
    uiManager_->handleTouch(static_cast<QMouseEvent*>(event)->position());
    return true;
  }
  return platform::Screen::eventFilter(watched, event);
}

void StitchFlowViewController::resetControls() { uiManager_->resetUI(); }

void StitchFlowViewController::setRecordingLook(bool recording) { uiManager_->setRecording(recording); }

// Clears the screen for recording and writes the elapsed time. Each control is tested because the
// getters can return null; the right column, for one, is set up only after the camera succeeds.
void StitchFlowViewController::showRecordingControls(const std::string& formatTime) {
  if (auto* back = uiManager_->btnBack()) back->hide();
  if (auto* column = uiManager_->rightControlView()) column->hide();
  if (auto* guide = uiManager_->mTakeInstructions()->btnGuid()) guide->hide();
  // The call is a toggle: without the visibility test it would open a closed slider.
  if (uiManager_->isBrightnessSliderVisible()) uiManager_->toggleBrightnessSlider();
  if (auto* timer = uiManager_->timerLabel()) {
    timer->show();
    timer->setText(QString::fromStdString(formatTime));
  }
}

void StitchFlowViewController::setWaitingMaskVisible(bool visible) {
  if (auto* mask = uiManager_->maskLoadingView()) mask->setVisible(visible);
}

void StitchFlowViewController::showHint(const std::string& text) { uiManager_->showHint(text); }

void StitchFlowViewController::hideHint() { uiManager_->hideHint(); }

// The result tells the caller whether a tip was really closed. A tip that exists but is hidden
// counts as not shown and is left in place.
bool StitchFlowViewController::closeTipIfShown() {
  const TipBubbleView* tip = uiManager_->tipView();
  if (tip == nullptr || tip->isHidden()) return false;
  uiManager_->removeTipView();
  return true;
}

void StitchFlowViewController::showAlert(const FlowAlert& alert) {
  const std::weak_ptr<StitchFlowScreenModel> weak = model_;
  // Turns an optional button description into an alert button, and a missing one stays missing.
  // The outer lambda lives only during this call and may refer to weak; the inner one is kept by
  // the alert, so it takes its own copy. A press only passes the action value on, and the model
  // decides what it means.
  const auto button = [&weak](const std::optional<FlowAlertButton>& config, QColor color)
      -> std::optional<CustomAlertButtonConfig> {
    if (!config) return std::nullopt;
    return CustomAlertButtonConfig{config->title, color, systemFont(18), [weak, action = config->action] {
                                     if (const auto model = weak.lock()) model->alertAction(action);
                                   }};
  };
  AlertManager::shared().showAlert(alert.title, alert.message, button(alert.left, QColor(Qt::black)),
                                   button(alert.right, colorFromHex("#3095FF")), *this, AlertPriority::low);
}

// Fills the review's model before presenting it, so the data is there when its view loads. An
// empty video path leaves videoURL unset instead of storing an empty path.
void StitchFlowViewController::openReview(const CompletionResult& result) {
  const auto editor = platform::makeScreen<StitchFlowEditController>();
  FlowReviewCapture& capture = editor->model().capture;
  if (!result.videoPath.empty()) capture.videoURL = std::filesystem::path(result.videoPath);
  capture.takeImages = result.takeImages;
  capture.compressedImages = result.compressedImages;
  capture.panoramaPath = result.panoramaPath;
  editor->model().enableUploadVideo = cameraConfig.enableUploadVideo;
  editor->model().reshootCallBack = [weak = std::weak_ptr<StitchFlowScreenModel>(model_)] {
    if (const auto model = weak.lock()) model->reshoot();
  };
  editor->model().quitCallBack = [weak = std::weak_ptr<StitchFlowScreenModel>(model_)] {
    const auto model = weak.lock();
    if (model && model->callbacks().quit) model->callbacks().quit();
  };
  present(editor, true);
}

// Dismisses from the window's root screen, so that whatever is presented above the root goes, not
// just the top screen. Without a window or a root screen nothing happens.
void StitchFlowViewController::dismissStack() {
  const platform::HostWindow* window = platform::HostWindow::of(*view());
  if (platform::Screen* root = window ? window->rootScreen() : nullptr) root->dismiss(true);
}

// Collects what is known at the moment of the call. Without a camera device the resolution keeps
// its default, and without the right column so does columnZoom.
FlowReportFacts StitchFlowViewController::cameraFacts() const {
  FlowReportFacts facts;
  const auto& camera = adapter_->cameraManager();
  if (const auto device = camera->camera()) facts.resolution = activeResolution(*device);
  facts.cameraZoom = camera->currentZoomFactor();
  facts.lens = camera->currentLensType();
  if (const auto* column = uiManager_ ? uiManager_->rightControlView() : nullptr)
    facts.columnZoom = column->currentZoomFactor();
  return facts;
}

StitchFlowPhase StitchFlowViewController::currentPhase() const { return adapter_->stateMachine().phase(); }

// Nothing is returned to the caller; a resulting phase change comes back through the subscription
// made in setupSubscriptions.
void StitchFlowViewController::send(StitchFlowEvent event) { adapter_->stateMachine().send(std::move(event)); }

void StitchFlowViewController::startRecording() { adapter_->startRecording(); }

}  // namespace vantelle
