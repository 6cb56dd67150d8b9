#include "Tools/StitchMotion.h"

#include <cmath>
#include <numbers>

#include "Utils/Log.h"
#include "platform/dispatch/MainExecutor.h"

namespace vantelle {
namespace {

// `radians` in degrees.
double degrees(double radians) { return radians * 180 / std::numbers::pi; }

bool allBelow(const platform::MotionVector& v, double limit) {
  return std::abs(v.x) < limit && std::abs(v.y) < limit && std::abs(v.z) < limit;
}

}  // namespace

std::shared_ptr<StitchMotion> StitchMotion::make(std::shared_ptr<platform::MotionSource> source) {
  return std::shared_ptr<StitchMotion>(new StitchMotion(std::move(source), platform::mainExecutor()));
}

StitchMotion::StitchMotion(std::shared_ptr<platform::MotionSource> source,
                           std::shared_ptr<platform::Executor> mainQueue)
    : mainQueue_(std::move(mainQueue)), motionManager_(std::move(source)) {}

void StitchMotion::keepCaremaStable(double yawLimit, double pitchLimit, std::function<bool()> predicate) {
  yawLimit_ = yawLimit;
  pitchLimit_ = pitchLimit;
  if (!motionManager_.isDeviceMotionAvailable()) return;
  motionManager_.setDeviceMotionUpdateInterval(updateInterval);
  motionManager_.startDeviceMotionUpdates(
      mainQueue_, [weak = weak_from_this(), predicate = std::move(predicate)](
                                    const std::optional<platform::DeviceMotion>& motion,
                                    const std::optional<platform::Error>& error) {
        if (const auto self = weak.lock()) self->handle(motion, error, predicate);
      });
}

void StitchMotion::handle(const std::optional<platform::DeviceMotion>& motion,
                          const std::optional<platform::Error>& error, const std::function<bool()>& predicate) {
  if (error) {
    Log::log(error->localizedDescription, "Coremotion error", LogType::error);
    return;
  }
  if (!motion || !motionManager_.isDeviceMotionActive()) return;
  if (predicate && predicate()) {
    if (angleCheck(*motion)) {
      inCorrectPos_ = true;
      if (const auto delegate = delegate_.lock()) delegate->angleAdapted();
    }
    const platform::Attitude& a = motion->attitude;
    attitudes_ = {a.yaw, a.pitch, a.roll};
  }
  stillnessCheck(*motion);
}

bool StitchMotion::angleCheck(const platform::DeviceMotion& motion) {
  const platform::MotionVector& g = motion.gravity;
  const double yaw = std::atan2(g.x, -g.y);
  const double pitch = std::atan2(-g.z, -g.y);
  const double dYaw = std::abs(degrees(yaw) - yawRotationValue_);
  if (dYaw > maxYawOffset) {
    inCorrectPos_ = false;
    return false;
  }
  const double dPitch = std::abs(degrees(pitch) - pitchRotationValue_);
  if (dYaw <= yawLimit_ && dPitch <= pitchLimit_) return true;
  if (const auto delegate = delegate_.lock()) {
    // isStable: the rotation alone is still (the screen does not read it; acceleration does not matter
    // for a phone that is only out of its window).
    delegate->overYawAndPitchLimit(yaw, pitch, allBelow(motion.rotationRate, stillLimit));
  }
  inCorrectPos_ = !isStitch_ && dPitch > pitchLimit_;
  return false;
}

void StitchMotion::stillnessCheck(const platform::DeviceMotion& motion) {
  const bool inLimit =
      allBelow(motion.userAcceleration, stillLimit) && allBelow(motion.rotationRate, stillLimit) && inCorrectPos_;
  if (inLimit) {
    ++stableCount_;
    if (stableCount_ >= minStableCountLimit) {
      if (const auto delegate = delegate_.lock()) delegate->stable();
    }
    return;
  }
  stableCount_ = 0;
  if (const auto delegate = delegate_.lock()) delegate->unStable();
}

}  // namespace vantelle
