#include "platform/devices/DeviceTimeClock.h"

#include <utility>

namespace platform {

DeviceTimeClock::DeviceTimeClock(const Clock& underlying) : underlying_(underlying) {}

SteadyTime DeviceTimeClock::sourceLocked() const { return replay_ ? replay_->deviceNow() : underlying_.now(); }

SteadyTime DeviceTimeClock::now() const {
  const std::lock_guard lock(mutex_);
  return sourceLocked() + shift_;
}

void DeviceTimeClock::follow(std::shared_ptr<const ReplayClock> replay) {
  const std::lock_guard lock(mutex_);
  const SteadyTime now = sourceLocked() + shift_;
  replay_ = std::move(replay);
  shift_ = now - sourceLocked();
}

}  // namespace platform
