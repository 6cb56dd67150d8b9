#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DemoOptions.h"
#include "HostCallbacks.h"
#include "HostPages.h"
#include "Model/CameraConfig.h"
#include "ReplayDevices.h"
#include "platform/qt/HostWindow.h"

namespace vantelle::demo {

// The host application around the framework: the start page in `window`, one capture per mode
// choice (its devices, configuration and callback object), and the result page after it. Main thread.
class DemoHost {
 public:
  // `shelfsim`: the simulator that makes the default recording when it is missing.
  DemoHost(DemoOptions options, platform::HostWindow& window, std::filesystem::path shelfsim);

  // Opens a capture in `mode`; false when it cannot (the reason is shown and logged).
  bool run(StitchingMode mode);

  // The capture sent its end, cancel or clearAll and none of the framework's screens is left.
  bool finished() const { return finished_; }
  std::vector<std::string> events() const;
  double replaySeconds() const;
  int exitStatus() const { return status_; }

  // Before the process ends: takes down the framework's screens still up (their cameras stop as they
  // disappear) and lets the event loop run a moment, so that no capture thread still runs while the
  // process's statics go.
  void close();

 private:
  // One capture in one mode: the devices, the configuration and the callbacks, for as long as it runs.
  struct Capture {
    std::unique_ptr<ReplayDevices> devices;
    std::shared_ptr<CameraConfig> config;
    std::shared_ptr<HostCallbacks> callbacks;
  };

  // After the end, cancel or clearAll callback, once the framework's screens are gone (a clearAll
  // of a mode switch or a flow redo leaves them up): shows what the capture sent.
  void checkEnd();
  bool fail(const std::string& reason);

  DemoOptions options_;
  platform::HostWindow& window_;
  const std::filesystem::path shelfsim_;
  std::shared_ptr<StartPage> start_;
  std::optional<Capture> capture_;
  bool ended_ = false;
  bool finished_ = false;
  int status_ = 0;
};

}  // namespace vantelle::demo
