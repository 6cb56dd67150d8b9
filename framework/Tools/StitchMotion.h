#pragma once

#include <array>
#include <functional>
#include <memory>

#include "Proxy/StitchMotionProxy.h"
#include "platform/devices/MotionManager.h"

namespace vantelle {

// The photo-series screen's stability tracker: from each device-motion sample's gravity it derives yaw
// and pitch, tells its delegate whether the phone is inside the allowed window around the reference
// angles, and reports stability after 20 still samples in a row inside it. Samples and reports on the
// main executor; main thread only.
class StitchMotion : public std::enable_shared_from_this<StitchMotion> {
 public:
  static constexpr int minStableCountLimit = 20;  // still samples in a row before stable()
  static constexpr double updateInterval = 0.03;  // seconds between samples
  static constexpr double stillLimit = 0.4;       // per component: g of user acceleration, rad/s of rotation
  static constexpr double maxYawOffset = 60;      // degrees from the reference beyond which nothing is reported

  // An idle tracker reading `source` (the device's unless given), sampling on the main executor
  // installed now.
  static std::shared_ptr<StitchMotion> make(std::shared_ptr<platform::MotionSource> source = platform::motionSource());
  StitchMotion(const StitchMotion&) = delete;
  StitchMotion& operator=(const StitchMotion&) = delete;

  // Who hears the reports; held weakly.
  void setDelegate(std::weak_ptr<StitchMotionProxy> delegate) { delegate_ = std::move(delegate); }
  // The reference angles, in degrees.
  void setYawRotationValue(double degrees) { yawRotationValue_ = degrees; }
  void setPitchRotationValue(double degrees) { pitchRotationValue_ = degrees; }
  // Whether the screen stitches a series.
  void setIsStitch(bool isStitch) { isStitch_ = isStitch; }

  // Keeps the limits (degrees) and, when the device has device motion, starts sampling every 0.03 s;
  // `predicate` is asked once per sample whether to run the angle check.
  void keepCaremaStable(double yawLimit, double pitchLimit, std::function<bool()> predicate);

  // The manager of the samples; the owner stops the updates through it.
  platform::MotionManager& motionManager() { return motionManager_; }

  int stableCount() const { return stableCount_; }
  bool inCorrectPos() const { return inCorrectPos_; }
  double yawLimit() const { return yawLimit_; }
  double pitchLimit() const { return pitchLimit_; }
  // Yaw, pitch and roll of the attitude of the last sample that passed the predicate, in radians.
  const std::array<double, 3>& attitudes() const { return attitudes_; }

 private:
  StitchMotion(std::shared_ptr<platform::MotionSource> source, std::shared_ptr<platform::Executor> mainQueue);

  void handle(const std::optional<platform::DeviceMotion>& motion, const std::optional<platform::Error>& error,
              const std::function<bool()>& predicate);
  // Whether the phone is inside the window; outside, the delegate hears of it and inCorrectPos is set.
  bool angleCheck(const platform::DeviceMotion& motion);
  // Counts still samples and reports stable() or unStable().
  void stillnessCheck(const platform::DeviceMotion& motion);

  std::weak_ptr<StitchMotionProxy> delegate_;
  const std::shared_ptr<platform::Executor> mainQueue_;  // where samples arrive
  platform::MotionManager motionManager_;
  int stableCount_ = 0;
  bool inCorrectPos_ = true;
  double pitchLimit_ = 45;  // degrees
  double yawLimit_ = 15;    // degrees
  std::array<double, 3> attitudes_{};
  double yawRotationValue_ = 0;    // degrees
  double pitchRotationValue_ = 0;  // degrees
  bool isStitch_ = true;
};

}  // namespace vantelle
