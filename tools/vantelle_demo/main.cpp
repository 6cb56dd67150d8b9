// The demo host: a phone-sized window embedding the framework as a host application does, with the
// phone's devices replayed from a shelfsim recording.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include "DemoOptions.h"
#include "DemoScript.h"
#include "HostPages.h"
#include "ScriptRunner.h"
#include "HostCallbacks.h"
#include "Model/CameraConfig.h"
#include "StitchModules/Controllers/ParentStitchController.h"
#include "ReplayDevices.h"
#include "WalkStrip.h"
#include "Utils/Bundle.h"
#include "Utils/NotificationNames.h"
#include "View/ScreenMetrics.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/HostWindow.h"
#include "platform/qt/QtMainExecutor.h"
#include "platform/qt/Screen.h"

namespace vantelle::demo {
namespace {

// Makes the default recording once: shelfsim never overwrites and writes truth.json last, so a folder
// with truth.json is complete and one without is the remains of a run that broke off.
bool ensureRecording(const DemoOptions& options) {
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
  return QProcess::execute(QStringLiteral(VANTELLE_DEMO_SHELFSIM), arguments) == 0;
}

constexpr int kCloseGraceMs = 2000;  // for the framework's screens to stop their cameras

bool readText(const std::filesystem::path& file, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

std::int64_t modeNumber(StitchingMode mode) {
  switch (mode) {
    case StitchingMode::video: return 1;
    case StitchingMode::flow: return 3;
    case StitchingMode::classic: return 2;
  }
  return 2;
}

// One capture in one mode: the devices, the configuration and the callbacks, for as long as it runs.
struct Capture {
  std::unique_ptr<ReplayDevices> devices;
  std::shared_ptr<CameraConfig> config;
  std::shared_ptr<HostCallbacks> callbacks;
};

// Creates the framework's entry screen with the capture's configuration and callbacks and presents it
// full screen over `presenter`, as a host does.
void presentEntryController(platform::Screen& presenter, const Capture& capture) {
  auto entry = platform::makeScreen<ParentStitchController>();
  entry->setCameraConfig(*capture.config);
  entry->setStitchingCallback(capture.callbacks);
  presenter.present(entry, true);
}

class DemoHost {
 public:
  DemoHost(DemoOptions options, platform::HostWindow& window) : options_(std::move(options)), window_(window) {
    start_ = platform::makeScreen<StartPage>();
    start_->onMode = [this](StitchingMode mode) { run(mode); };
    start_->onAppear = [this] { checkEnd(); };
    window_.setRootScreen(start_);
    new WalkStrip(window_, [this] { return walkProgress(); }, [this] {
      if (capture_) capture_->devices->startWalk();
    });
  }

  // Opens a capture in `mode`; false when it cannot (the reason is shown and logged).
  bool run(StitchingMode mode) {
    capture_.reset();  // the devices of the capture before go first: they put back what they replaced
    ended_ = false;
    finished_ = false;
    if (!ensureRecording(options_)) return fail("the recording cannot be made or read");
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
    presentEntryController(*start_, *capture_);
    return true;
  }

  // The capture sent its end, cancel or clearAll and none of the framework's screens is left.
  bool finished() const { return finished_; }
  std::vector<std::string> events() const { return capture_ ? capture_->callbacks->events() : std::vector<std::string>{}; }
  double walkSeconds() const { return capture_ ? capture_->devices->walkSeconds() : 0; }
  double playSeconds() const { return capture_ ? capture_->devices->playSeconds() : 0; }
  int exitStatus() const { return status_; }

  // Before the process ends: takes down the framework's screens still up (their cameras stop as they
  // disappear) and lets the event loop run a moment, so that no capture thread still runs while the
  // process's statics go.
  void close() {
    const bool up = capture_ && !finished_ && start_->presentedScreen();
    if (up) start_->dismiss(false);
    QEventLoop loop;
    QTimer::singleShot(up ? kCloseGraceMs : 0, &loop, &QEventLoop::quit);
    loop.exec();
    capture_.reset();
  }

 private:
  // The walk of the capture under way; none when there is none.
  std::optional<WalkProgress> walkProgress() const {
    if (!capture_ || finished_) return std::nullopt;
    const ReplayDevices& devices = *capture_->devices;
    return WalkProgress{devices.walkStarted(), devices.walkSeconds(), devices.walkLengthSeconds()};
  }

  // The person holds the phone still at the recording's first view until the capture's first take or
  // record; then the walk starts.
  void firstTake() {
    if (capture_ && !finished_ && !capture_->devices->walkStarted()) capture_->devices->startWalk();
  }

  // After the end, cancel or clearAll callback, once the framework's screens are gone (a clearAll
  // of a mode switch or a flow redo leaves them up): shows what the capture sent.
  void checkEnd() {
    if (!capture_ || !ended_ || finished_ || start_->presentedScreen()) return;
    finished_ = true;
    const auto lines = capture_->callbacks->lines();
    const auto panorama = receivedPanorama(lines, options_.out);
    std::cout << "vantelle_demo: " << lines.size() << " callbacks in " << capture_->callbacks->logPath().string()
              << "; panorama: " << (panorama.empty() ? std::string("none") : panorama.string()) << std::endl;
    start_->showMessage(QString::fromStdString("callbacks in " + capture_->callbacks->logPath().string()));
    start_->present(platform::makeScreen<ResultPage>(lines, options_.out), false);
  }

  bool fail(const std::string& reason) {
    std::cerr << "vantelle_demo: " << reason << '\n';
    start_->showMessage(QString::fromStdString(reason));
    status_ = 3;
    return false;
  }

  DemoOptions options_;
  platform::HostWindow& window_;
  std::shared_ptr<StartPage> start_;
  std::optional<Capture> capture_;
  TakeWatcher takes_{[this] { firstTake(); }};
  bool ended_ = false;
  bool finished_ = false;
  int status_ = 0;
};

int runDemo(int argc, char** argv) {
  const auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::cerr << "vantelle_demo: " << *error << '\n' << usage();
    return 2;
  }
  const DemoOptions& options = std::get<DemoOptions>(parsed);
  if (options.help) {
    std::cout << usage();
    return 0;
  }
  // Before anything of the framework runs: its folders are read once, from these.
  for (const auto& [variable, folder] : {std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_DATA_HOME", "data"},
                                         std::pair{"XDG_CONFIG_HOME", "config"}}) {
    ::setenv(variable, (options.dataRoot / folder).c_str(), 1);
  }
  QApplication application(argc, argv);
#ifdef VANTELLE_RESOURCES_DIR
  Bundle::setModuleFolder(VANTELLE_RESOURCES_DIR);  // the package's resources; the build tree finds its own
#endif
  platform::installMainExecutor(std::make_shared<platform::QtMainExecutor>());
  platform::HostWindow window;
  window.setFixedSize(390, 844);
  window.setSafeAreaInsets(QMargins(0, 47, 0, 34));  // the phone's status bar (where the walk shows) and home indicator
  recordHostMetrics(window);
  DemoHost host(options, window);
  window.show();
  if (options.script.empty()) {
    if (options.mode) host.run(*options.mode);
    const int status = application.exec();
    host.close();
    return status;
  }
  std::string text;
  if (!readText(options.script, text)) {
    std::cerr << "vantelle_demo: cannot read " << options.script << '\n';
    return 2;
  }
  auto steps = parseScript(text);
  if (const auto* error = std::get_if<std::string>(&steps)) {
    std::cerr << "vantelle_demo: " << options.script.string() << ": " << *error << '\n';
    return 2;
  }
  if (options.mode && !host.run(*options.mode)) return host.exitStatus();
  int status = 0;
  const auto runner = ScriptRunner::make(std::move(std::get<std::vector<ScriptStep>>(steps)), window,
                                         options.out / "screens",
                                         ScriptHost{[&] { return host.events(); }, [&] { return host.walkSeconds(); },
                                                    [&] { return host.playSeconds(); }, [&] { return host.finished(); }},
                                         [&](int code) {
                                           status = code;
                                           application.exit(code);
                                         });
  runner->start();
  application.exec();
  host.close();
  return status;
}

}  // namespace
}  // namespace vantelle::demo

int main(int argc, char** argv) { return vantelle::demo::runDemo(argc, argv); }
