#include "DemoHost.h"

#include <chrono>
#include <exception>
#include <iostream>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include "StitchModules/Controllers/ParentStitchController.h"
#include "Utils/NotificationNames.h"
#include "View/AlertManager.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/Screen.h"

namespace vantelle::demo {
namespace {

constexpr int kCloseGraceMs = 2000;  // for the framework's screens to stop their cameras

const QString kCameraRefused = QStringLiteral(
    "The camera was refused: no capture can open without it.\n(Started with --deny-camera.)");

std::int64_t modeNumber(StitchingMode mode) {
  switch (mode) {
    case StitchingMode::video: return 1;
    case StitchingMode::flow: return 3;
    case StitchingMode::classic: return 2;
  }
  return 2;
}

// Calls `check` on the next main turn after a widget left `view` (an alert's overlay going, say).
class ChildRemovalWatch final : public QObject {
 public:
  ChildRemovalWatch(QWidget& view, std::function<void()> check) : QObject(&view), check_(std::move(check)) {
    view.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::ChildRemoved) {
      // The removal is under way: look once it is done.
      platform::mainExecutor()->post([self = QPointer<ChildRemovalWatch>(this)] {
        if (self) self->check_();
      });
    }
    return false;
  }

 private:
  const std::function<void()> check_;
};

}  // namespace

std::string hostVersion() { return VANTELLE_DEMO_VERSION; }

void applyHostVersion() {
  QCoreApplication::setApplicationVersion(QString::fromStdString(hostVersion()));
}

std::shared_ptr<platform::Screen> makeEntryController(const CameraConfig& config,
                                                      std::shared_ptr<HostCallbacks> callbacks) {
  auto entry = platform::makeScreen<ParentStitchController>();
  entry->setCameraConfig(config);
  entry->setStitchingCallback(std::move(callbacks));
  return entry;
}

DemoHost::DemoHost(DemoOptions options, platform::HostWindow& window, std::filesystem::path shelfsim,
                   EntryFactory makeEntry)
    : options_(std::move(options)), window_(window), shelfsim_(std::move(shelfsim)), makeEntry_(std::move(makeEntry)) {
  start_ = platform::makeScreen<StartPage>();
  start_->onMode = [this](StitchingMode mode) { run(mode); };
  start_->onAppear = [this] { update(); };
  window_.setRootScreen(start_);
  strip_ = new WalkStrip(window_, [this] { return walkProgress(); }, [this] {
    if (capture_) capture_->devices->startWalk();
  });
}

DemoHost::~DemoHost() {
  delete strip_;  // it asks the host for the walk
  maker_.reset();
  dropCapture();
  start_->onMode = nullptr;
  start_->onAppear = nullptr;
}

bool DemoHost::run(StitchingMode mode) {
  // One capture at a time: a second tap while one is being made ready, opens or runs does nothing.
  if (phase_ != Phase::idle) return false;
  dropCapture();
  std::error_code error;
  if (std::filesystem::exists(options_.recording / "truth.json", error)) return open(mode);
  if (options_.recording != defaultRecording(options_.dataRoot)) {
    return fail(options_.recording.string() + " is no complete recording (no truth.json)");
  }
  return prepare(mode);
}

bool DemoHost::prepare(StitchingMode mode) {
  std::cout << "vantelle_demo: making the sample shelf (the default recording) in " << options_.recording.string()
            << std::endl;
  auto started = SampleShelfMaker::start(
      shelfsim_, options_.recording, [this](FrameCount count) { start_->showPreparing(count); },
      [this, mode](const std::string& error) { prepared(mode, error); });
  if (const auto* error = std::get_if<std::string>(&started)) return fail("the sample shelf cannot be made: " + *error);
  maker_ = std::move(std::get<std::unique_ptr<SampleShelfMaker>>(started));
  setPhase(Phase::preparing);
  start_->showMessage({});
  start_->showPreparing(std::nullopt);
  return true;
}

void DemoHost::prepared(StitchingMode mode, const std::string& error) {
  // The maker stays until the next one or the host's end: this runs inside its own report.
  start_->hidePreparing();
  setPhase(Phase::idle);
  if (!error.empty()) {
    fail("the sample shelf cannot be made: " + error);
    return;
  }
  std::cout << "vantelle_demo: the sample shelf is ready" << std::endl;
  open(mode);
}

bool DemoHost::open(StitchingMode mode) {
  DeviceOptions devices;
  devices.recording = options_.recording;
  devices.cameraDenied = options_.denyCamera;
  devices.deviceTime = deviceTime;
  auto installed = ReplayDevices::install(devices);
  if (auto* error = std::get_if<std::string>(&installed)) return fail(*error);
  auto config = CameraConfig::fromJsonString(R"({"userSelectedStitchingMode": )" +
                                             std::to_string(modeNumber(mode)) + "}");
  if (!config.value) return fail("configuration: " + config.error);
  std::shared_ptr<HostCallbacks> callbacks;
  try {
    callbacks = std::make_shared<HostCallbacks>(options_.out);
  } catch (const std::exception& error) {  // the output folder went away or cannot be written
    return fail(std::string("the callback log: ") + error.what());
  }
  capture_ = Capture{std::move(std::get<std::unique_ptr<ReplayDevices>>(installed)),
                     std::make_shared<CameraConfig>(std::move(*config.value)), callbacks};
  for (const CountdownPost& post : options_.countdowns) {
    platform::mainExecutor()->postAfter(platform::durationFromSeconds(post.afterSeconds),
                                        [weak = std::weak_ptr(callbacks), post] {
      // A capture that is over hears no more of the host.
      const auto host = weak.lock();
      if (!host || host->closed()) return;
      const nlohmann::json info = {{"countdownTime", post.countdownTime}};
      host->note({{"event", "post"}, {"name", NotificationNames::countdown}, {"userInfo", info}});
      platform::NotificationCenter::shared().post({NotificationNames::countdown, nullptr, info});
    });
  }
  // Late calls of an earlier capture (photos still in work after its cancel) do not end this one. A
  // clearAll ends nothing: it withdraws what came so far, and the capture goes on (a switch between
  // photo series and video, a flow shot again) or is left (a series finished without photos).
  callbacks->onEnd = [this, raw = callbacks.get()](const std::string& event) {
    if (!capture_ || capture_->callbacks.get() != raw) return;
    endPhotoPause();  // a photo still in work is dropped with what it ends or withdraws
    if (event == "clearAll") return;
    capture_->ended = true;
    update();
  };
  callbacks->onPhoto = [this, raw = callbacks.get()] {
    if (capture_ && capture_->callbacks.get() == raw) endPhotoPause();
  };
  const auto entry = makeEntry_(*capture_->config, callbacks);
  setPhase(Phase::open);
  start_->showMessage({});
  start_->present(entry, true);
  if (platform::captureDeviceDiscovery()->authorizationStatus() == platform::AuthorizationStatus::denied) {
    watchRefusedCamera(entry);
  }
  return true;
}

void DemoHost::watchRefusedCamera(const std::shared_ptr<platform::Screen>& entry) {
  new ChildRemovalWatch(*entry->view(), [this, alive = std::weak_ptr(lifetime_), weak = std::weak_ptr(entry)] {
    const auto screen = weak.lock();
    if (alive.expired() || !screen || phase_ != Phase::open || start_->presentedScreen() != screen.get() || !screen->isAppeared()) return;
    if (!screen->children().empty() || AlertManager::shared().isAlertShowing()) return;
    // The framework leaves its black view with no control of its own: the host has to take it down.
    capture_->refused = true;
    start_->dismiss(true);
  });
}

void DemoHost::dropCapture() {
  if (!capture_) return;
  capture_->callbacks->onEnd = nullptr;  // the framework may hold the object longer than the host
  capture_->callbacks->onPhoto = nullptr;
  capture_->callbacks->close();
  capture_.reset();
}

void DemoHost::setPhase(Phase phase) {
  phase_ = phase;
  start_->setChoicesEnabled(phase == Phase::idle);
}

void DemoHost::update() {
  if (!capture_) return;
  if (phase_ == Phase::open) {
    if (start_->presentedScreen()) return;  // the framework's screens are up
    setPhase(Phase::idle);
    capture_->callbacks->close();
    const std::string log = capture_->callbacks->logPath().string();
    std::cout << "vantelle_demo: the capture is closed; callbacks in " << log << std::endl;
    start_->showMessage(capture_->refused ? kCameraRefused
                                          : QString::fromStdString("Capture closed; callbacks in " + log));
  }
  if (phase_ != Phase::idle || !capture_->ended || capture_->shown || start_->presentedScreen()) return;
  capture_->shown = true;
  const auto lines = capture_->callbacks->lines();
  const auto panorama = receivedPanorama(lines, options_.out);
  std::cout << "vantelle_demo: " << lines.size() << " callbacks in " << capture_->callbacks->logPath().string()
            << "; panorama: " << (panorama.empty() ? std::string("none") : panorama.string()) << std::endl;
  start_->showMessage(QString::fromStdString("callbacks in " + capture_->callbacks->logPath().string()));
  start_->present(platform::makeScreen<ResultPage>(lines, options_.out), false);
}

bool DemoHost::finished() const { return capture_ && phase_ == Phase::idle; }

std::vector<std::string> DemoHost::events() const {
  return capture_ ? capture_->callbacks->events() : std::vector<std::string>{};
}

double DemoHost::walkSeconds() const { return capture_ ? capture_->devices->walkSeconds() : 0; }

double DemoHost::playSeconds() const { return capture_ ? capture_->devices->playSeconds() : 0; }

std::optional<WalkProgress> DemoHost::walkProgress() const {
  if (!capture_ || finished()) return std::nullopt;
  const ReplayDevices& devices = *capture_->devices;
  return WalkProgress{devices.walkStarted(), devices.walkSeconds(), devices.walkLengthSeconds(), devices.clock()->paused()};
}

void DemoHost::tapped(QAbstractButton& button) {
  if (!capture_ || finished()) return;
  ReplayDevices& devices = *capture_->devices;
  if (!devices.walkStarted()) devices.startWalk();
  capture_->pause.reset();  // an earlier one ends first, should it still stand
  capture_->pause = PhotoSeriesPause::forTap(button, devices.clock());
}

void DemoHost::endPhotoPause() {
  if (capture_ && capture_->pause) capture_->pause->end();
}

void DemoHost::close() {
  maker_.reset();
  const bool up = phase_ == Phase::open && start_->presentedScreen();
  if (up) start_->dismiss(false);
  QEventLoop loop;
  QTimer::singleShot(up ? kCloseGraceMs : 0, &loop, &QEventLoop::quit);
  loop.exec();
  dropCapture();
}

bool DemoHost::fail(const std::string& reason) {
  std::cerr << "vantelle_demo: " << reason << '\n';
  setPhase(Phase::idle);
  start_->showMessage(QString::fromStdString(reason));
  status_ = 3;
  if (onFailure) onFailure(status_);
  return false;
}

}  // namespace vantelle::demo
