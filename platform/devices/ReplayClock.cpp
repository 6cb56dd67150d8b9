#include "platform/devices/ReplayClock.h"

#include <algorithm>

namespace platform {

ReplayClock::ReplayClock(const Clock& clock) : clock_(clock), zero_(clock.now()) {}

Duration ReplayClock::atLocked(SteadyTime time) const {
  return std::clamp(time - zero_, Duration::zero(), hold_);
}

Duration ReplayClock::now() const { return at(clock_.now()); }

Duration ReplayClock::at(SteadyTime time) const {
  const std::lock_guard lock(mutex_);
  return atLocked(time);
}

Duration ReplayClock::until(Duration time) const {
  const std::lock_guard lock(mutex_);
  return std::max(Duration::zero(), time - (clock_.now() - zero_));
}

void ReplayClock::holdAt(Duration time) {
  const std::lock_guard lock(mutex_);
  hold_ = std::max(time, atLocked(clock_.now()));
}

void ReplayClock::resume() {
  const std::lock_guard lock(mutex_);
  const SteadyTime now = clock_.now();
  if (now - zero_ > hold_) zero_ = now - hold_;
}

}  // namespace platform
