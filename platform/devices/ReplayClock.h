#pragma once

#include <mutex>
#include <optional>

#include "platform/dispatch/Clock.h"

namespace platform {

// The time of one replay, shared by the devices that play a recording so that they stay in step.
//
// Play time runs with `clock` but never ahead of what is consumed. It runs only up to the time it
// is held at, and stands there until resumed, the time it stood left out. A replay camera holds it
// at its next frame's time and resumes it when the consumer is done with the frame before, so a slow
// consumer slows the whole replay, motion included, and loses no frame. It starts held at zero (a
// replay begins when its camera starts). Never goes back.
//
// The walk is the recording played along play time: its recording time is zero until the walk
// starts (the person holds the phone still at the recording's first view), then runs with play time
// to the recording's end and beyond (they hold still at its last view). Either the walk starts with
// play, or it waits until asked to: then the camera, which plays it, takes the request up and says
// where it starts. A later request walks it again from the start.
//
// The phone the replay stands in for lives in device time: the underlying clock's, less the time play
// time stood at its hold while the camera played, since that stand is the machine's slowness and
// nothing the phone saw. While the camera does not play (before its first start, between a stop and
// the next start), device time runs with the underlying clock, as a phone's does. Safe to use from
// any thread.
class ReplayClock {
 public:
  enum class Walk {
    withPlay,  // the recording's first frame plays at play time zero
    onRequest  // the walk waits for requestWalk
  };

  // A replay held at zero; `clock` must outlive it.
  explicit ReplayClock(const Clock& clock = systemClock(), Walk walk = Walk::withPlay);
  ReplayClock(const ReplayClock&) = delete;
  ReplayClock& operator=(const ReplayClock&) = delete;

  // Play time now.
  Duration now() const;

  // Play time at `time` on the underlying clock; exact for times since it last resumed.
  Duration at(SteadyTime time) const;

  // How long, on the underlying clock, until play time would reach `time` if nothing held it;
  // zero when it has.
  Duration until(Duration time) const;

  // Lets the clock run up to `time` and no further (where it stands when that is behind it).
  void holdAt(Duration time);

  // Lets the clock run on from where it stands, up to its hold: the time it stood still at the hold
  // is left out (so resume before raising the hold).
  void resume();

  // Stops play time where it stands, holds and resumes notwithstanding, until unpaused: the person
  // stands still (the camera goes on showing its frame), and the time paused is left out. A pause
  // while paused, or an unpause while not, does nothing.
  void pause();
  void unpause();
  bool paused() const;

  // The camera starts or stops playing the replay: from a stop to the next start, the time play time
  // stands is no stall of the device. It starts stopped; a start while playing, or a stop while
  // stopped, does nothing.
  void startPlaying();
  void stopPlaying();

  // Device time now, on the underlying clock's scale; never goes back.
  SteadyTime deviceNow() const;

  // The walk's recording time at play time `played`: zero before the walk starts.
  Duration walkAt(Duration played) const;
  // The walk's recording time now.
  Duration walkNow() const { return walkAt(now()); }
  // The play time at which the walk's first frame plays; none while it waits.
  std::optional<Duration> walkStart() const;

  // Asks for the walk to start (again, from the recording's first frame) `leadIn` after the frame the
  // camera has read ahead for delivery. Replaces a request not yet taken up.
  void requestWalk(Duration leadIn);

  // For the camera that plays the walk: the lead-in of a request not yet taken up, which it takes.
  std::optional<Duration> takeWalkRequest();
  // For the camera that plays the walk: the walk starts at play time `start`, which is not before the
  // clock's hold (so that what was read before stays as read).
  void startWalkAt(Duration start);

 private:
  Duration atLocked(SteadyTime time) const;
  SteadyTime countedLocked(SteadyTime time) const;  // `time`, or the pause's start when later while paused
  // The stall under way at `time`: how long play time has stood at its hold while the camera played,
  // a pause left out (the person stood still; the phone's time ran on).
  Duration stallLocked(SteadyTime time) const;

  const Clock& clock_;
  mutable std::mutex mutex_;  // guards the members below
  SteadyTime zero_;           // underlying time at which play time would be zero, stands left out
  Duration hold_{};           // the clock runs up to this time
  std::optional<SteadyTime> pausedSince_;  // underlying time of the pause's start; none while playing
  bool playing_ = false;      // the camera plays the replay
  SteadyTime playingSince_;   // underlying time of its last start
  Duration stalled_{};        // stalls that have ended, left out of device time
  std::optional<Duration> walkStart_;    // none while the walk waits
  std::optional<Duration> walkRequest_;  // a request's lead-in, until the camera takes it up
};

}  // namespace platform
