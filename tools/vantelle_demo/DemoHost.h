#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "DemoOptions.h"
#include "HostCallbacks.h"
#include "HostPages.h"
#include "Model/CameraConfig.h"
#include "PhotoSeriesPause.h"
#include "ReplayDevices.h"
#include "SampleShelf.h"
#include "WalkStrip.h"
#include "platform/qt/HostWindow.h"

class QAbstractButton;

namespace vantelle::demo {

// Makes the screen a host presents for one capture: the framework's entry screen with the capture's
// configuration and callback object (tests give a stand-in).
using EntryFactory =
    std::function<std::shared_ptr<platform::Screen>(const CameraConfig& config, std::shared_ptr<HostCallbacks> callbacks)>;

// The host application's version, as its package names it.
std::string hostVersion();

// Gives the running application the host's version, as every host application does before its first
// capture: the framework shows each capture mode's shooting instructions once per app version, so
// an application without one would see them anew at every capture once they were closed.
void applyHostVersion();

// The framework's entry screen.
std::shared_ptr<platform::Screen> makeEntryController(const CameraConfig& config, std::shared_ptr<HostCallbacks> callbacks);

// The host application around the framework: the start page in `window`, one capture at a time per
// mode choice (its devices, configuration and callback object), and the result page after it.
//
// A capture is open from the tap until the framework's screens are gone; meanwhile the mode buttons
// take no taps. The first capture on the default recording makes it first, in a process of its own,
// with the start page showing how far it is. A capture that sent an end or cancel callback gets the
// result page once its screens are gone (a flow panorama arrives after them); one left without
// either returns to the start page, which says so. In the photo series the replay stands still from
// each shutter tap until the take is over (PhotoSeriesPause): the photo's answer (its take or delete
// callback), as the person waits to see it kept, or the screen keeping no photo for it (the engine
// refused it, or the tap started none), or the capture's end. A slow machine slows the run but never
// moves a take away from where it was tapped. A capture whose camera is refused returns there once
// the framework's permission alert is closed. Main thread.
class DemoHost {
 public:
  // `shelfsim`: the simulator that makes the default recording when it is missing.
  DemoHost(DemoOptions options, platform::HostWindow& window, std::filesystem::path shelfsim,
           EntryFactory makeEntry = makeEntryController);
  ~DemoHost();
  DemoHost(const DemoHost&) = delete;
  DemoHost& operator=(const DemoHost&) = delete;

  // Opens a capture in `mode` (after making the recording, when it is missing); false when it cannot
  // (the reason is shown and logged, and `onFailure` told) or while another one is being opened or open.
  bool run(StitchingMode mode);

  // Told with the exit status 3 when a capture cannot open.
  std::function<void(int status)> onFailure;
  // The clock of the main queue the framework runs on, when it is the phone's: it follows the replay
  // of each capture, so that the framework's timers count the time the replayed devices live in.
  std::shared_ptr<platform::DeviceTimeClock> deviceTime;

  // The last capture opened is over: its screens are gone.
  bool finished() const;
  std::vector<std::string> events() const;
  // The walk's recording time and the replay's play time of the capture under way (0 without one).
  double walkSeconds() const;
  double playSeconds() const;
  int exitStatus() const { return status_; }
  StartPage& startPage() const { return *start_; }

  // Before the process ends: stops a recording still being made, takes down the framework's screens
  // still up (their cameras stop as they disappear) and lets the event loop run a moment, so that no
  // capture thread still runs while the process's statics go.
  void close();

 private:
  enum class Phase { idle, preparing, open };

  // One capture in one mode: the devices, the configuration and the callbacks, for as long as it runs.
  struct Capture {
    std::unique_ptr<ReplayDevices> devices;
    std::shared_ptr<CameraConfig> config;
    std::shared_ptr<HostCallbacks> callbacks;
    bool ended = false;    // an end or cancel callback came
    bool shown = false;    // its result page has been presented
    bool refused = false;  // its camera was refused and the host took its screens down
    std::unique_ptr<PhotoSeriesPause> pause{};  // the person standing still for a photo; goes before the devices
  };

  bool prepare(StitchingMode mode);
  void prepared(StitchingMode mode, const std::string& error);
  bool open(StitchingMode mode);
  // The earlier capture goes: its observers stop, its devices put back what they replaced.
  void dropCapture();
  void setPhase(Phase phase);
  // After the start page appears again or an end came: closes the capture once its screens are gone
  // and shows its result page once it ended.
  void update();
  // Takes the entry screen down once the framework has left it with neither a capture screen nor an
  // alert (the camera refused and its alert closed).
  void watchRefusedCamera(const std::shared_ptr<platform::Screen>& entry);
  bool fail(const std::string& reason);
  // The walk of the capture under way; none when there is none.
  std::optional<WalkProgress> walkProgress() const;
  // A tap on a shutter or record button: the person holds the phone still at the recording's first
  // view until the capture's first one; then the walk starts. In the photo series they stand still
  // from each shutter tap until the take is over.
  void tapped(QAbstractButton& button);
  // The host heard a photo's answer, or the capture's end: the person stands still no longer.
  void endPhotoPause();

  DemoOptions options_;
  platform::HostWindow& window_;
  const std::filesystem::path shelfsim_;
  const EntryFactory makeEntry_;
  std::shared_ptr<StartPage> start_;
  Phase phase_ = Phase::idle;
  std::unique_ptr<SampleShelfMaker> maker_;
  std::optional<Capture> capture_;
  int status_ = 0;
  QPointer<WalkStrip> strip_;  // in the window, which may outlive the host
  TakeWatcher takes_{[this](QAbstractButton& button) { tapped(button); }};
  // Held by no one else: closures that outlive the host (in the framework's screens) see it gone.
  const std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace vantelle::demo
