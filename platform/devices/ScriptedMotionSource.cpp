#include "platform/devices/ScriptedMotionSource.h"

namespace platform {

MotionAvailability ScriptedMotionSource::availability() const {
  const std::lock_guard lock(mutex_);
  return availability_;
}

MotionReading ScriptedMotionSource::read(SteadyTime) const {
  const std::lock_guard lock(mutex_);
  return reading_;
}

void ScriptedMotionSource::setAvailability(MotionAvailability availability) {
  const std::lock_guard lock(mutex_);
  availability_ = availability;
}

void ScriptedMotionSource::setReading(MotionReading reading) {
  const std::lock_guard lock(mutex_);
  reading_ = std::move(reading);
}

}  // namespace platform
