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

#include "DemoHost.h"
#include "DemoOptions.h"
#include "DemoScript.h"
#include "ScriptRunner.h"
#include "Utils/Bundle.h"
#include "View/ScreenMetrics.h"
#include "platform/devices/DeviceTimeClock.h"
#include "platform/dispatch/ClockedExecutor.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/HostWindow.h"
#include "platform/qt/QtMainExecutor.h"

namespace vantelle::demo {
namespace {

bool readText(const std::filesystem::path& file, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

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
  if (const auto error = makeFolders(options)) {
    std::cerr << "vantelle_demo: " << *error << '\n';
    return 2;
  }
  // Before anything of the framework runs: its folders are read once, from these.
  for (const auto& [variable, folder] : {std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_DATA_HOME", "data"},
                                         std::pair{"XDG_CONFIG_HOME", "config"}}) {
    ::setenv(variable, (options.dataRoot / folder).c_str(), 1);
  }
  QApplication application(argc, argv);
  applyHostVersion();
#ifdef VANTELLE_RESOURCES_DIR
  Bundle::setModuleFolder(VANTELLE_RESOURCES_DIR);  // the package's resources; the build tree finds its own
#endif
  // The framework's timers count the phone's time, which follows each capture's replay: a busy machine
  // slows the replay, and a recording's limit then comes no sooner in the walk. The script counts real
  // time against a hang.
  const auto mainQueue = std::make_shared<platform::QtMainExecutor>();
  const auto phoneTime = std::make_shared<platform::DeviceTimeClock>();
  platform::installMainExecutor(std::make_shared<platform::ClockedExecutor>(mainQueue, phoneTime));
  platform::HostWindow window;
  window.setFixedSize(390, 844);
  window.setSafeAreaInsets(QMargins(0, 47, 0, 34));  // the phone's status bar (where the walk shows) and home indicator
  recordHostMetrics(window);
  DemoHost host(options, window, VANTELLE_DEMO_SHELFSIM);
  host.deviceTime = phoneTime;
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
  int status = 0;
  const auto stop = [&](int code) {
    status = code;
    application.exit(code);
  };
  host.onFailure = stop;  // a capture that cannot open (say, its recording cannot be made) ends the run
  if (options.mode && !host.run(*options.mode)) return host.exitStatus();
  const auto runner = ScriptRunner::make(std::move(std::get<std::vector<ScriptStep>>(steps)), window,
                                         options.out / "screens",
                                         ScriptHost{[&] { return host.events(); }, [&] { return host.walkSeconds(); },
                                                    [&] { return host.playSeconds(); }, [&] { return host.finished(); }},
                                         stop, mainQueue);
  runner->start();
  application.exec();
  host.close();
  return status;
}

}  // namespace
}  // namespace vantelle::demo

int main(int argc, char** argv) { return vantelle::demo::runDemo(argc, argv); }
