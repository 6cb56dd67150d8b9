#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/DeviceMotion.h"
#include "platform/devices/DeviceTimeClock.h"
#include "platform/devices/LocationSource.h"
#include "platform/devices/MotionSource.h"
#include "platform/devices/ReplayClock.h"
#include "platform/foundation/ThermalScript.h"

namespace vantelle::demo {

// The fix the demo's location service reports unless told otherwise: a shop floor, 10 m accurate, now.
platform::Location demoLocation();

// What the demo phone plays and allows.
struct DeviceOptions {
  std::filesystem::path recording;  // a shelfsim recording folder: frames or video.mp4, motion.csv, truth.json
  bool cameraDenied = false;        // the user has refused the camera
  platform::MotionAvailability motion;  // the motion sensors it has (all, the magnetometer included)
  platform::Location location = demoLocation();  // the one fix its location service answers with
  // The phone's clock (the main queue's): follows the replay's device time while the devices are
  // installed. None: nothing follows it.
  std::shared_ptr<platform::DeviceTimeClock> deviceTime;
};

// The phone as the demo plays it from one recording, installed process-wide while it lives: the
// back camera (a paced replay of the recording) with the camera permission, motion replayed from the
// recording's motion.csv, an authorised location service with one fix, and the thermal state. One
// replay clock drives camera and motion: play time, at the recording's rate, held whenever the
// capture is behind (its consumer busy with a frame, or the main queue not through the work handed it
// with the frame before), so frames and motion stay in step, none is lost, and a slow machine only
// slows the replay. The
// person holds the phone still at the recording's first view until the walk is started, then walks
// the recording once and holds still at its last view. Make a fresh one for each capture. Main thread
// only; the main executor must be installed first (location answers go there).
class ReplayDevices {
 public:
  // Installs the devices; a text naming the file and what is wrong when the recording cannot be played.
  static std::variant<std::unique_ptr<ReplayDevices>, std::string> install(const DeviceOptions& options);

  // Takes the camera and the motion sensors away again (the location service stays: the framework's is
  // process-wide and has no way back to none) and stops a thermal script still playing.
  ~ReplayDevices();
  ReplayDevices(const ReplayDevices&) = delete;
  ReplayDevices& operator=(const ReplayDevices&) = delete;

  // The time both camera and motion play at.
  const std::shared_ptr<platform::ReplayClock>& clock() const { return clock_; }

  // Starts the walk (again, from the recording's first view) after a short lead-in of play time.
  void startWalk();
  // The walk was started.
  bool walkStarted() const { return walkStarted_; }
  // The walk's recording time so far, and its length (none for a bare video file).
  double walkSeconds() const;
  std::optional<double> walkLengthSeconds() const;
  // The play time so far.
  double playSeconds() const;

  // Plays thermal-state changes on ThermalStateSource::shared() from now, from a thread of their own
  // as the system posts them; replaces the changes of an earlier call still to come.
  void playThermal(std::vector<platform::ThermalStep> steps);

 private:
  ReplayDevices() = default;

  std::shared_ptr<platform::ReplayClock> clock_;
  std::shared_ptr<platform::DeviceTimeClock> deviceTime_;  // follows clock_ until the end; may be null
  std::optional<platform::Duration> walkLength_;
  bool walkStarted_ = false;
  std::shared_ptr<platform::CaptureDeviceDiscovery> previousCameras_;  // put back at the end
  std::shared_ptr<platform::MotionSource> previousMotion_;            // put back at the end
  std::unique_ptr<platform::ThermalScript> thermal_;
};

}  // namespace vantelle::demo
