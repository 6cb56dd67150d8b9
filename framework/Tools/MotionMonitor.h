#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/devices/MotionManager.h"

namespace vantelle {

// Watches how the phone is held during a flow recording: its pitch (forward or backward tilt), its roll
// (sideways tilt) and how fast it turns. A tilt past 70 % of its limit gives a hint, a tilt or turning
// speed past its limit an exceeded warning (one until resetWarningState, and at least the cooldown
// apart), both tilts within their hint angles `normal`. Samples and reports on the main executor; main
// thread only.
class MotionMonitor : public std::enable_shared_from_this<MotionMonitor> {
 public:
  // The limits, fixed at creation; by default those of a flow capture with the host's default limits.
  struct Config {
    double maxPitchAngle = 45;           // degrees
    double maxRollAngle = 45;            // degrees
    double maxRotationRate = 0;          // radians per second; 0 or less: speed not checked
    double updateInterval = 0.2;         // seconds between device-motion samples
    double warningCooldown = 2.0;        // minimum seconds between two exceeded warnings
    double hintPitchAngle = 0.7 * 45;    // degrees
    double hintRollAngle = 0.7 * 45;     // degrees
  };

  // One report.
  struct MotionWarningType {
    enum class Case { pitchExceeded, rollExceeded, tooFast, pitchHint, rollHint, normal };

    Case kind = Case::normal;
    double value = 0;  // angle (degrees) or, for tooFast, rotationRate (rad/s); 0 for normal
    double limit = 0;  // maxAngle, hintAngle or, for tooFast, maxRotationRate; 0 for normal

    static MotionWarningType pitchExceeded(double angle, double maxAngle) {
      return {Case::pitchExceeded, angle, maxAngle};
    }
    static MotionWarningType rollExceeded(double angle, double maxAngle) {
      return {Case::rollExceeded, angle, maxAngle};
    }
    static MotionWarningType tooFast(double rotationRate, double maxRotationRate) {
      return {Case::tooFast, rotationRate, maxRotationRate};
    }
    static MotionWarningType pitchHint(double angle, double hintAngle) { return {Case::pitchHint, angle, hintAngle}; }
    static MotionWarningType rollHint(double angle, double hintAngle) { return {Case::rollHint, angle, hintAngle}; }
    static MotionWarningType normal() { return {}; }

    // True for pitchExceeded, rollExceeded and tooFast.
    bool isExceeded() const;

    // The localization key of the text: "flow_stitching_failed_angle" (both exceeded tilts),
    // "flow_stitching_failed_overspeed", "flow_stitching_vertical_steep_tips" (pitchHint),
    // "flow_stitching_horizonal_steep_tips" (rollHint); empty for normal.
    std::string_view messageKey() const;

    // The text for the user in the current interface language; empty for normal.
    std::string message() const;

    friend bool operator==(const MotionWarningType&, const MotionWarningType&) = default;
  };

  using WarningCallback = std::function<void(const MotionWarningType&)>;

  // A monitor of `config`'s limits, not sampling yet, reading `source` (the device's unless given) and
  // reporting on the main executor installed now.
  static std::shared_ptr<MotionMonitor> make(
      Config config, std::shared_ptr<platform::MotionSource> source = platform::motionSource());
  MotionMonitor(const MotionMonitor&) = delete;
  MotionMonitor& operator=(const MotionMonitor&) = delete;

  // Keeps the callback (an empty one drops it); sampling starts with resumeMonitoring.
  void startMonitoring(WarningCallback warningCallback);

  // Stops sampling; neither paused nor monitoring.
  void stopMonitoring();

  // While monitoring: stops sampling and is paused. Otherwise nothing.
  void pauseMonitoring();

  // Monitoring and not paused; starts sampling device motion at the configured interval and the
  // gyroscope at its default one, unless the device has no device motion.
  void resumeMonitoring();

  bool isCurrentlyPaused() const { return isPaused_; }
  bool isCurrentlyMonitoring() const { return isMonitoring_; }

  // Exceeded warnings may be reported again (the cooldown still applies).
  void resetWarningState() { isWarningShown_ = false; }

  const Config& config() const { return config_; }

 private:
  MotionMonitor(Config config, std::shared_ptr<platform::MotionSource> source,
                std::shared_ptr<platform::Executor> mainQueue);

  void handleDeviceMotion(const platform::DeviceMotion& motion);
  void handleGyro(const platform::GyroData& data);
  // Passes the cooldown gate of exceeded warnings, then queues the report on the main executor.
  void report(const MotionWarningType& warning);

  const std::shared_ptr<platform::Executor> mainQueue_;  // where samples and reports arrive
  platform::MotionManager motionManager_;
  const Config config_;
  WarningCallback warningCallback_;
  bool isWarningShown_ = false;  // an exceeded warning was reported and not yet cleared
  std::optional<platform::SteadyTime> lastWarningTime_;  // of the last exceeded warning; none yet
  bool isPaused_ = false;
  bool isMonitoring_ = false;
};

}  // namespace vantelle
