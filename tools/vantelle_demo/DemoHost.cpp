#include "DemoHost.h"

#include <chrono>
#include <iostream>

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include "StitchModules/Controllers/ParentStitchController.h"
#include "Utils/NotificationNames.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/Screen.h"

namespace vantelle::demo {
namespace {

// Makes the default recording once: shelfsim never overwrites and writes truth.json last, so a folder
// with truth.json is complete and one without is the remains of a run that broke off.
bool ensureRecording(const DemoOptions& options, const std::filesystem::path& shelfsim) {
  if (std::filesystem::exists(options.recording / "truth.json")) return true;
  if (options.recording != defaultRecording(options.dataRoot)) {
    std::cerr << "vantelle_demo: " << options.recording << " is no complete recording (no truth.json)\n";
    return false;
  }
  std::filesystem::remove_all(options.recording);
  std::filesystem::create_directories(options.recording.parent_path());
  QStringList arguments;
  for (const auto& argument : defaultRecordingArguments(options.recording)) arguments << QString::fromStdString(argument);
  std::cout << "vantelle_demo: making the default recording in " << options.recording << '\n';
  return QProcess::execute(QString::fromStdString(shelfsim.string()), arguments) == 0;
}

constexpr int kCloseGraceMs = 2000;  // for the framework's screens to stop their cameras

std::int64_t modeNumber(StitchingMode mode) {
  switch (mode) {
    case StitchingMode::video: return 1;
    case StitchingMode::flow: return 3;
    case StitchingMode::classic: return 2;
  }
  return 2;
}

// Creates the framework's entry screen with the capture's configuration and callbacks and presents it
// full screen over `presenter`, as a host does.
void presentEntryController(platform::Screen& presenter, const std::shared_ptr<CameraConfig>& config,
                            const std::shared_ptr<HostCallbacks>& callbacks) {
  auto entry = platform::makeScreen<ParentStitchController>();
  entry->setCameraConfig(*config);
  entry->setStitchingCallback(callbacks);
  presenter.present(entry, true);
}

}  // namespace

DemoHost::DemoHost(DemoOptions options, platform::HostWindow& window, std::filesystem::path shelfsim)
    : options_(std::move(options)), window_(window), shelfsim_(std::move(shelfsim)) {
  start_ = platform::makeScreen<StartPage>();
  start_->onMode = [this](StitchingMode mode) { run(mode); };
  start_->onAppear = [this] { checkEnd(); };
  window_.setRootScreen(start_);
}

bool DemoHost::run(StitchingMode mode) {
  capture_.reset();  // the devices of the capture before go first: they put back what they replaced
  ended_ = false;
  finished_ = false;
  if (!ensureRecording(options_, shelfsim_)) return fail("the recording cannot be made or read");
  DeviceOptions devices;
  devices.recording = options_.recording;
  devices.cameraDenied = options_.denyCamera;
  auto installed = ReplayDevices::install(devices);
  if (auto* error = std::get_if<std::string>(&installed)) return fail(*error);
  auto config = CameraConfig::fromJsonString(R"({"userSelectedStitchingMode": )" +
                                             std::to_string(modeNumber(mode)) + "}");
  if (!config.value) return fail("configuration: " + config.error);
  capture_ = Capture{std::move(std::get<std::unique_ptr<ReplayDevices>>(installed)),
                     std::make_shared<CameraConfig>(std::move(*config.value)),
                     std::make_shared<HostCallbacks>(options_.out)};
  for (const CountdownPost& post : options_.countdowns) {
    platform::mainExecutor()->postAfter(platform::durationFromSeconds(post.afterSeconds),
                                        [callbacks = std::weak_ptr(capture_->callbacks), post] {
      const nlohmann::json info = {{"countdownTime", post.countdownTime}};
      if (auto host = callbacks.lock()) host->note({{"event", "post"}, {"name", NotificationNames::countdown}, {"userInfo", info}});
      platform::NotificationCenter::shared().post({NotificationNames::countdown, nullptr, info});
    });
  }
  // Late calls of an earlier capture (photos still in work after its cancel) do not end this one.
  capture_->callbacks->onEnd = [this, callbacks = capture_->callbacks.get()](const std::string&) {
    if (!capture_ || capture_->callbacks.get() != callbacks) return;
    ended_ = true;
    checkEnd();
  };
  start_->showMessage({});
  presentEntryController(*start_, capture_->config, capture_->callbacks);
  return true;
}

std::vector<std::string> DemoHost::events() const {
  return capture_ ? capture_->callbacks->events() : std::vector<std::string>{};
}

double DemoHost::replaySeconds() const {
  return capture_ ? std::chrono::duration<double>(capture_->devices->clock()->now()).count() : 0;
}

void DemoHost::close() {
  const bool up = capture_ && !finished_ && start_->presentedScreen();
  if (up) start_->dismiss(false);
  QEventLoop loop;
  QTimer::singleShot(up ? kCloseGraceMs : 0, &loop, &QEventLoop::quit);
  loop.exec();
  capture_.reset();
}

void DemoHost::checkEnd() {
  if (!capture_ || !ended_ || finished_ || start_->presentedScreen()) return;
  finished_ = true;
  const auto lines = capture_->callbacks->lines();
  const auto panorama = receivedPanorama(lines, options_.out);
  std::cout << "vantelle_demo: " << lines.size() << " callbacks in " << capture_->callbacks->logPath().string()
            << "; panorama: " << (panorama.empty() ? std::string("none") : panorama.string()) << std::endl;
  start_->showMessage(QString::fromStdString("callbacks in " + capture_->callbacks->logPath().string()));
  start_->present(platform::makeScreen<ResultPage>(lines, options_.out), false);
}

bool DemoHost::fail(const std::string& reason) {
  std::cerr << "vantelle_demo: " << reason << '\n';
  start_->showMessage(QString::fromStdString(reason));
  status_ = 3;
  return false;
}

}  // namespace vantelle::demo
