#include "Tools/MotionMonitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "Utils/LocalizationHelper.h"
#include "platform/dispatch/MainExecutor.h"

namespace vantelle {
namespace {

using Case = MotionMonitor::MotionWarningType::Case;

// The tilt in degrees whose sine is the gravity component `g`, whatever its sign. Rounding can carry a
// component just past 1, whose arcsine would be NaN and pass every limit.
double tiltDegrees(double g) { return std::abs(std::asin(std::clamp(g, -1.0, 1.0))) * 180 / std::numbers::pi; }

}  // namespace

bool MotionMonitor::MotionWarningType::isExceeded() const {
  return kind == Case::pitchExceeded || kind == Case::rollExceeded || kind == Case::tooFast;
}

std::string_view MotionMonitor::MotionWarningType::messageKey() const {
  switch (kind) {
    case Case::pitchExceeded:
    case Case::rollExceeded: return "flow_stitching_failed_angle";
    case Case::tooFast: return "flow_stitching_failed_overspeed";
    case Case::pitchHint: return "flow_stitching_vertical_steep_tips";
    case Case::rollHint: return "flow_stitching_horizonal_steep_tips";
    case Case::normal: break;
  }
  return {};
}

std::string MotionMonitor::MotionWarningType::message() const {
  const std::string_view key = messageKey();
  return key.empty() ? std::string() : LocalizationHelper::shared().localizedString(key);
}

std::shared_ptr<MotionMonitor> MotionMonitor::make(Config config, std::shared_ptr<platform::MotionSource> source) {
  return std::shared_ptr<MotionMonitor>(new MotionMonitor(config, std::move(source), platform::mainExecutor()));
}

MotionMonitor::MotionMonitor(Config config, std::shared_ptr<platform::MotionSource> source,
                             std::shared_ptr<platform::Executor> mainQueue)
    : mainQueue_(std::move(mainQueue)), motionManager_(std::move(source)), config_(config) {}

void MotionMonitor::startMonitoring(WarningCallback warningCallback) { warningCallback_ = std::move(warningCallback); }

void MotionMonitor::stopMonitoring() {
  isPaused_ = false;
  isMonitoring_ = false;
  motionManager_.stopDeviceMotionUpdates();
  motionManager_.stopGyroUpdates();
}

void MotionMonitor::pauseMonitoring() {
  if (!isMonitoring_) return;
  isPaused_ = true;
  isMonitoring_ = false;
  motionManager_.stopDeviceMotionUpdates();
  motionManager_.stopGyroUpdates();
}

void MotionMonitor::resumeMonitoring() {
  isPaused_ = false;
  isMonitoring_ = true;
  if (!motionManager_.isDeviceMotionAvailable()) return;
  motionManager_.setDeviceMotionUpdateInterval(config_.updateInterval);
  const std::weak_ptr<MotionMonitor> weak = weak_from_this();
  motionManager_.startDeviceMotionUpdates(
      mainQueue_, [weak](const std::optional<platform::DeviceMotion>& motion, const std::optional<platform::Error>&) {
        if (const auto self = weak.lock(); self && motion) self->handleDeviceMotion(*motion);
      });
  motionManager_.startGyroUpdates(
      mainQueue_, [weak](const std::optional<platform::GyroData>& data, const std::optional<platform::Error>&) {
        if (const auto self = weak.lock(); self && data) self->handleGyro(*data);
      });
}

void MotionMonitor::handleDeviceMotion(const platform::DeviceMotion& motion) {
  if (isPaused_) return;
  const double pitch = tiltDegrees(motion.gravity.z);
  const double roll = tiltDegrees(motion.gravity.x);
  bool reported = true;
  if (pitch > config_.maxPitchAngle) {
    report(MotionWarningType::pitchExceeded(pitch, config_.maxPitchAngle));
  } else if (pitch > config_.hintPitchAngle) {
    report(MotionWarningType::pitchHint(pitch, config_.hintPitchAngle));
  } else {
    reported = false;
  }
  if (roll > config_.maxRollAngle) {
    report(MotionWarningType::rollExceeded(roll, config_.maxRollAngle));
  } else if (roll > config_.hintRollAngle) {
    report(MotionWarningType::rollHint(roll, config_.hintRollAngle));
  } else if (!reported) {
    report(MotionWarningType::normal());
  }
}

void MotionMonitor::handleGyro(const platform::GyroData& data) {
  if (config_.maxRotationRate <= 0 || isPaused_) return;
  const platform::MotionVector& r = data.rotationRate;
  const double rate = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  if (rate > config_.maxRotationRate) report(MotionWarningType::tooFast(rate, config_.maxRotationRate));
}

void MotionMonitor::report(const MotionWarningType& warning) {
  if (warning.isExceeded()) {
    const platform::SteadyTime now = mainQueue_->clock().now();
    const bool cooledDown =
        !lastWarningTime_ || now - *lastWarningTime_ >= std::chrono::duration<double>(config_.warningCooldown);
    if (!cooledDown || isWarningShown_) return;
    isWarningShown_ = true;
    lastWarningTime_ = now;
  }
  mainQueue_->post([weak = weak_from_this(), warning] {
    const auto self = weak.lock();
    if (self && self->warningCallback_) self->warningCallback_(warning);
  });
}

}  // namespace vantelle
