#pragma once

#include <memory>
#include <mutex>

#include "platform/devices/ReplayClock.h"

namespace platform {

// The steady time of a phone whose devices are replayed: the device time of the replay it follows
// (ReplayClock::deviceNow), or the underlying clock's while it follows none, so that what the phone
// times (a recording's limit, a cooldown) counts the time its camera and motion live in, however
// slowly the machine plays them. It follows one replay at a time and stays continuous as it changes
// to another, so it never goes back. Wall time and zone are the underlying clock's: stored and shown
// dates stay real. Safe to use from any thread.
class DeviceTimeClock final : public Clock {
 public:
  // Follows no replay yet; `underlying` must outlive it and be the one the replays it follows run on.
  explicit DeviceTimeClock(const Clock& underlying = systemClock());

  SteadyTime now() const override;
  WallTime wallNow() const override { return underlying_.wallNow(); }
  TimeZone timeZone() const override { return underlying_.timeZone(); }

  // From now on, runs with `replay`'s device time (null: with the underlying clock).
  void follow(std::shared_ptr<const ReplayClock> replay);

 private:
  SteadyTime sourceLocked() const;  // the time followed, unshifted

  const Clock& underlying_;
  mutable std::mutex mutex_;  // guards the members below
  std::shared_ptr<const ReplayClock> replay_;  // none: the underlying clock
  Duration shift_{};  // added to the time followed, so that a change of it is no jump
};

}  // namespace platform
