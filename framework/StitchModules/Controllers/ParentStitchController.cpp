/*
 * Embeds one capture screen at a time in the entry screen and connects it to the host through a
 * shared relay. Loading the view registers the presenter and the log handlers, then resets and
 * normalises the camera configuration; appearing checks the permission and lets switchToMode build
 * the screen for the configured mode. Each create method takes a fresh ticket from the relay and
 * ties the screen's callbacks to it, so the relay can tell which screen a result belongs to. In
 * the other direction the relay acts on this screen through the RelayPresenter methods, of which
 * replaceScreen runs switchToMode again.
 */
#include "StitchModules/Controllers/ParentStitchController.h"

#include <fstream>
#include <iterator>

#include <QWidget>

// The photo-series screen's header has inline accessors of its widgets: their classes must be complete.
#include "StitchModules/Views/AngleAnimationView.h"
#include "StitchModules/Views/CountdownView.h"
#include "StitchModules/Views/PolygonView.h"
#include "StitchModules/Views/UIMenuView.h"
#include "View/HomePaddingLabel.h"
#include "platform/qt/Button.h"
#include "platform/qt/FloatSlider.h"
#include "platform/qt/ImageView.h"
#include "StitchModules/Controllers/StitchCameraViewController.h"
#include "StitchModules/Controllers/StitchFlowViewController.h"
#include "StitchModules/Controllers/StitchVideoViewController.h"
#include "StitchModules/Managers/EntryMappings.h"
#include "StitchModules/Managers/VideoScreenRelay.h"
#include "Tools/LocationManager.h"
#include "Utils/Console.h"
#include "Utils/Constants.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/LogReporter.h"
#include "Utils/ModelFileManager.h"
#include "View/AlertManager.h"
#include "View/Colors.h"
#include "View/Fonts.h"
#include "View/ZPTLoadingView.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/foundation/Uuid.h"
#include "platform/qt/Layer.h"
#include "platform/qt/ViewHierarchy.h"

namespace vantelle {

namespace {

constexpr const char* kLifecycleTag = "SDK_Lifecycle";

std::string localized(std::string_view key) { return LocalizationHelper::shared().localizedString(key); }

// Text without the white space and line breaks around it.
std::string trimmed(const std::string& text) {
  // A text of nothing but white space, or an empty one, has no first character to keep and gives
  // an empty string; this also keeps npos out of the arithmetic below.
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  // Both ends are inclusive, hence the + 1: for " 1.2\n" the first kept position is 1 and the last
  // 3, so 3 characters are taken.
  return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

}  // namespace

ParentStitchController::ParentStitchController() = default;

ParentStitchController::~ParentStitchController() {
  // The destructor's body runs before the members are destroyed, so relay_ still exists here and
  // the weak pointer in the log handler can still be locked.
  LogReporter::shared().onTaggedLog(kLifecycleTag, "VantelleSDK deinit");
  printLine("VantelleSDK deinit");
}

void ParentStitchController::viewDidLoad() {
  platform::Layer::of(*view()).setBackgroundColor(QColor(Qt::black));
  // shared_from_this needs an owning shared_ptr, which does not exist yet while the constructor
  // runs, so the presenter is registered here.
  relay_->setPresenter(std::static_pointer_cast<ParentStitchController>(shared_from_this()));
  // Must come before prepareCamera and the log lines below: they report through the handlers
  // installed here.
  setupLogReporter();
  prepareCamera();
  LogReporter::shared().onTaggedLog(kLifecycleTag, "VantelleSDK init");
  const std::string version = getSDKVersion();
  LogReporter::shared().onTaggedLog("SDK_Version", version);
  printLine("VantelleSDK Version: " + version);
}

void ParentStitchController::setupLogReporter() {
  // Reports come from any thread: they reach the host through the relay, never the screen itself.
  LogReporter::shared().setOnLogReported([relay = std::weak_ptr(relay_)](const std::string& json) {
    // The host is looked up at each report, so a callback object set or replaced later is used
    // without installing the handler again. The weak pointer keeps the process-wide reporter from
    // prolonging the relay's life.
    if (const auto locked = relay.lock()) sendLogReport(locked->host().get(), json);
  });
  LogReporter::shared().setOnTaggedLog([relay = std::weak_ptr(relay_)](const std::string& tag, const std::string& message) {
    if (const auto locked = relay.lock()) sendTaggedLog(locked->host().get(), tag, message);
  });
}

void ParentStitchController::prepareCamera() {
  Constants::setZoomRatio(1.0f);
  Constants::setActiveResolution({0, 0});
  // The configuration is reported on both sides of the normalisation, so the two reports show what
  // it changed in the host's values.
  LogReporter::shared().report("SDK_Config", {{"Camera before validate", *cameraConfig_}});
  cameraConfig_->normalizeConfiguration();
  LogReporter::shared().report("SDK_Config", {{"Camera after validate", *cameraConfig_}});
  // Read after the normalisation, so the location is requested according to the normalised flag.
  if (cameraConfig_->enableGEOLocator) getCurrentLocation();
}

void ParentStitchController::getCurrentLocation() {
  LocationManager& locations = LocationManager::shared();
  locations.requestLocation();
  // Captures nothing of this screen, so the handler stays valid in the shared manager after the
  // screen is gone. A failure overwrites the stored location with an empty one; a success without
  // a location leaves the stored value as it was.
  locations.getLocationHandle = [](bool success, std::optional<LocationInfo> info) {
    if (!success) return Constants::setLocationInfo(LocationInfo{});
    if (info) Constants::setLocationInfo(*info);
  };
}

std::string ParentStitchController::getSDKVersion() {
  if (const auto path = ModelFileManager::getModelPath("VERSION", "")) {
    std::ifstream file(*path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set without the end-of-file bit, so it
    // falls through to "unknown". A readable file is trimmed, so "1.2\r\n" gives "1.2".
    if (file.good() || file.eof()) return trimmed(text);
  }
  return "unknown";
}

void ParentStitchController::viewDidAppear(bool animated) {
  platform::Screen::viewDidAppear(animated);
  // Appearing can happen repeatedly, and an embedded screen must not be replaced by that. After a
  // denied permission nothing is embedded, so the next appearance checks the permission again.
  if (!currentStitchController_) openVantelle();
}

void ParentStitchController::openVantelle() {
  // Only an explicit denial stops here; every other status, including one not yet decided, goes on
  // to the capture screen.
  if (platform::captureDeviceDiscovery()->authorizationStatus() == platform::AuthorizationStatus::denied) {
    return showCameraPermissionAlert();
  }
  switchToMode(cameraConfig_->stitchingMode(), cameraConfig_);
}

void ParentStitchController::showCameraPermissionAlert() {
  const QColor darkText = Qt::black;
  CustomAlertButtonConfig cancel{localized("cancel"), darkText, systemFont(18), {}};
  // The button's action holds the controller weakly, so an alert that outlives the screen does
  // nothing. The hook is tested too, because the host may have assigned an empty function.
  CustomAlertButtonConfig settings{localized("toSystemSetting"), colorFromHex("#3095FF"), systemFont(18),
                                   [weakSelf = weak_from_this()] {
                                     const auto self = std::static_pointer_cast<ParentStitchController>(weakSelf.lock());
                                     if (self && self->openSystemSettings) self->openSystemSettings();
                                   }};
  AlertManager::shared().showAlert(std::nullopt, localized("noCameraAuthorization"), cancel, settings, *this,
                                   AlertPriority::normal);
}

void ParentStitchController::switchToMode(StitchingMode mode, const std::shared_ptr<CameraConfig>& config) {
  // The exchange clears the field before the old screen is taken apart, so
  // currentStitchController() returns null during the teardown. The local pointer keeps the old
  // screen alive until both removals are done, and viewIfLoaded avoids loading a view just to
  // remove it.
  if (const auto old = std::exchange(currentStitchController_, nullptr)) {
    platform::removeFromSuperview(old->viewIfLoaded());
    old->removeFromParent();
  }
  // Done between the two screens: after the old one is detached and before the new one exists, so
  // the reset cannot touch anything the new capture stores.
  relay_->imageService()->reset();
  std::shared_ptr<platform::Screen> child;
  switch (mode) {
    case StitchingMode::video: child = createVideoStitchController(config); break;
    case StitchingMode::classic: child = createClassicStitchController(config); break;
    case StitchingMode::flow: child = createFlowStitchController(config); break;
  }
  // The child is registered before view() is first called on it, so it already has its parent when
  // its view loads.
  addChild(child);
  child->view()->setParent(view());
  child->view()->setGeometry(view()->rect());
  // Needed because QWidget::setParent leaves a widget hidden, even if it was visible before.
  child->view()->show();
  currentStitchController_ = child;
  // The other screens set themselves up when their views load.
  if (auto* video = dynamic_cast<StitchVideoViewController*>(child.get())) video->initViewController();
}

void ParentStitchController::viewDidLayoutSubviews() {
  // Qt does not resize a child widget along with its parent, so the embedded view is refitted at
  // each layout. The isViewLoaded test keeps a layout pass from loading the child's view early.
  if (currentStitchController_ && currentStitchController_->isViewLoaded()) {
    currentStitchController_->view()->setGeometry(view()->rect());
  }
}

std::shared_ptr<platform::Screen> ParentStitchController::createClassicStitchController(
    const std::shared_ptr<CameraConfig>& config) {
  auto screen = platform::makeScreen<StitchCameraViewController>(*config, platform::makeUuidString());
  StitchCameraModel& model = screen->model();
  // The callbacks below carry this ticket by value and the relay weakly: they refer to neither the
  // controller nor the screen, so the screen's model does not end up owning its own screen.
  const auto ticket = relay_->beginScreen();
  const std::weak_ptr<StitchResultRelay> relay = relay_;
  model.endTakePhotoCallback = [relay, ticket](const std::vector<ParameterImager>& photos, const cv::Mat& panorama,
                                               const std::string& info) {
    // Of the photo list the relay gets only whether it has entries; the photos themselves were
    // handed over one by one through takeSinglePhotoCallback.
    if (const auto locked = relay.lock()) locked->finishSeries(ticket, !photos.empty(), panorama, info);
  };
  model.cancelTakePhotoCallback = [relay, ticket](const std::vector<std::string>& paths) {
    if (const auto locked = relay.lock()) locked->cancel(ticket, paths, true);
  };
  model.takeSinglePhotoCallback = [relay, ticket](bool kept, const cv::Mat& image, std::int64_t index,
                                                  const std::string& pair, const std::string& photoId, float) {
    const auto locked = relay.lock();
    if (!locked) return;
    // One callback serves both directions: a kept photo is passed on with its image and pair text,
    // while a withdrawn one is identified by its id alone.
    if (kept) {
      locked->keepImage(ticket, image, index, pair, photoId);
    } else {
      locked->withdrawImage(ticket, photoId);
    }
  };
  model.changeTakeModeCallBack = [relay, ticket](bool accepted) {
    if (const auto locked = relay.lock()) locked->changeMode(ticket, accepted, StitchingMode::video);
  };
  return screen;
}

std::shared_ptr<platform::Screen> ParentStitchController::createVideoStitchController(
    const std::shared_ptr<CameraConfig>& config) {
  // The factory, when set, is called once per created screen, so switching away and back gives the
  // video screen a new engine.
  auto screen = captureServices.videoEngine
                    ? platform::makeScreen<StitchVideoViewController>(captureServices.videoEngine())
                    : platform::makeScreen<StitchVideoViewController>();
  // Settings and callbacks are in place before switchToMode first asks for the view and then calls
  // initViewController.
  screen->settings() = videoScreenSettings(*config);
  screen->setCallbacks(videoScreenCallbacks(relay_, relay_->beginScreen()));
  return screen;
}

std::shared_ptr<platform::Screen> ParentStitchController::createFlowStitchController(
    const std::shared_ptr<CameraConfig>& config) {
  auto screen = platform::makeScreen<StitchFlowViewController>();
  // The three limits go through conversion functions, not straight from the configuration as the
  // host wrote them.
  screen->allowRoll = screenAngleLimit(config->allowRoll);
  screen->allowPitch = screenAngleLimit(config->allowPitch);
  screen->allowVelocity = screenVelocityLimit(config->allowVelocity);
  screen->cameraConfig = *config;
  screen->services = captureServices.flow;
  const auto ticket = relay_->beginScreen();
  const std::weak_ptr<StitchResultRelay> relay = relay_;
  screen->endTakePhotoCallback = [relay, ticket](const std::string& panorama, const std::string& info,
                                                 const std::string& video) {
    // The flow screen delivers its panorama, video and photos as strings, where the classic screen
    // passes cv::Mat images; hence finishFlow and keepPhoto here in place of finishSeries and
    // keepImage.
    if (const auto locked = relay.lock()) locked->finishFlow(ticket, panorama, info, video);
  };
  screen->takeSinglePhotoCallback = [relay, ticket](const std::string& path, std::int64_t index,
                                                    const std::string& pair, const std::string& photoId) {
    if (const auto locked = relay.lock()) locked->keepPhoto(ticket, path, index, pair, photoId, true);
  };
  screen->clearAll = [relay, ticket] {
    if (const auto locked = relay.lock()) locked->redo(ticket);
  };
  // Leaving sends the host nothing, but what the capture still delivers is dropped.
  screen->quitCallback = [relay, ticket] {
    if (const auto locked = relay.lock()) locked->quit(ticket);
  };
  return screen;
}

void ParentStitchController::showWaiting() { ZPTLoadingView::show(*view()); }

void ParentStitchController::hideWaiting() { ZPTLoadingView::hide(*view(), true); }

void ParentStitchController::dismissEntry() { dismiss(true); }

// Reuses the same configuration object and leaves its stitching mode unwritten: the mode given
// here applies to the new screen only.
void ParentStitchController::replaceScreen(StitchingMode mode) { switchToMode(mode, cameraConfig_); }

}  // namespace vantelle
