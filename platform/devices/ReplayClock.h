#pragma once

#include <mutex>

#include "platform/dispatch/Clock.h"

namespace platform {

// The time of one replay, shared by the devices that play a recording so that they stay in step:
// recording time, which runs with `clock` but never ahead of what is consumed. It runs only up to the
// time it is held at, and stands there until resumed, the time it stood left out. A replay camera
// holds it at its next frame's time and resumes it when the consumer is done with the frame before,
// so a slow consumer slows the whole replay, motion included, and loses no frame. It starts held at
// zero (a replay begins when its camera starts). Never goes back. Safe to use from any thread.
class ReplayClock {
 public:
  // A replay held at zero; `clock` must outlive it.
  explicit ReplayClock(const Clock& clock = systemClock());
  ReplayClock(const ReplayClock&) = delete;
  ReplayClock& operator=(const ReplayClock&) = delete;

  // Recording time now.
  Duration now() const;

  // Recording time at `time` on the underlying clock; exact for times since it last resumed.
  Duration at(SteadyTime time) const;

  // How long, on the underlying clock, until recording time would reach `time` if nothing held it;
  // zero when it has.
  Duration until(Duration time) const;

  // Lets the clock run up to `time` and no further (where it stands when that is behind it).
  void holdAt(Duration time);

  // Lets the clock run on from where it stands, up to its hold: the time it stood still at the hold
  // is left out (so resume before raising the hold).
  void resume();

 private:
  Duration atLocked(SteadyTime time) const;

  const Clock& clock_;
  mutable std::mutex mutex_;                  // guards the members below
  SteadyTime zero_;         // underlying time at which recording time would be zero, stands left out
  Duration hold_{};         // the clock runs up to this time
};

}  // namespace platform
