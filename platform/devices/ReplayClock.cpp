/*
 * Derives play time as the underlying time minus zero_, clamped between zero and hold_. Time that
 * must not count is left out by moving zero_ forward: resume adds the overrun past the hold,
 * unpause the length of the pause. Device time is kept apart, by subtracting stalls from the
 * underlying clock. The helpers ending in Locked expect mutex_ to be held by their caller.
 */
#include "platform/devices/ReplayClock.h"

#include <algorithm>
#include <utility>

namespace platform {

ReplayClock::ReplayClock(const Clock& clock, Walk walk) : clock_(clock), zero_(clock.now()) {
  if (walk == Walk::withPlay) walkStart_ = Duration::zero();
}

SteadyTime ReplayClock::countedLocked(SteadyTime time) const {
  return pausedSince_ ? std::min(time, *pausedSince_) : time;
}

Duration ReplayClock::atLocked(SteadyTime time) const {
  // With zero_ at 10 s and a hold of 2 s, 11.5 s gives 1.5 s and 13 s gives 2 s.
  return std::clamp(countedLocked(time) - zero_, Duration::zero(), hold_);
}

Duration ReplayClock::stallLocked(SteadyTime time) const {
  if (!playing_) return Duration::zero();
  // Play time reached its hold at zero_ + hold_; what stood before the camera's start is no stall.
  return std::max(Duration::zero(), countedLocked(time) - std::max(zero_ + hold_, playingSince_));
}

Duration ReplayClock::now() const { return at(clock_.now()); }

Duration ReplayClock::at(SteadyTime time) const {
  const std::lock_guard lock(mutex_);
  return atLocked(time);
}

Duration ReplayClock::until(Duration time) const {
  const std::lock_guard lock(mutex_);
  return std::max(Duration::zero(), time - (countedLocked(clock_.now()) - zero_));
}

void ReplayClock::holdAt(Duration time) {
  const std::lock_guard lock(mutex_);
  // The lower bound keeps play time from being pulled back by an earlier hold.
  hold_ = std::max(time, atLocked(clock_.now()));
}

void ReplayClock::resume() {
  const std::lock_guard lock(mutex_);
  // Booked before zero_ moves, since the stall is measured from zero_ + hold_. With zero_ 10 s,
  // hold 2 s and now 12.3 s, 0.3 s is booked and zero_ becomes 10.3 s, so play time stays at 2 s.
  stalled_ += stallLocked(clock_.now());
  const SteadyTime now = countedLocked(clock_.now());
  if (now - zero_ > hold_) zero_ = now - hold_;
}

void ReplayClock::pause() {
  const std::lock_guard lock(mutex_);
  if (!pausedSince_) pausedSince_ = clock_.now();
}

void ReplayClock::unpause() {
  const std::lock_guard lock(mutex_);
  if (!pausedSince_) return;
  zero_ += clock_.now() - *pausedSince_;
  pausedSince_.reset();
}

bool ReplayClock::paused() const {
  const std::lock_guard lock(mutex_);
  return pausedSince_.has_value();
}

void ReplayClock::startPlaying() {
  const std::lock_guard lock(mutex_);
  if (playing_) return;
  playing_ = true;
  playingSince_ = clock_.now();
}

void ReplayClock::stopPlaying() {
  const std::lock_guard lock(mutex_);
  // Must precede clearing playing_, after which the stall reads as zero.
  stalled_ += stallLocked(clock_.now());
  playing_ = false;
}

SteadyTime ReplayClock::deviceNow() const {
  const std::lock_guard lock(mutex_);
  const SteadyTime now = clock_.now();
  // During a stall both terms grow alike, so device time stands still.
  return now - stalled_ - stallLocked(now);
}

Duration ReplayClock::walkAt(Duration played) const {
  const std::lock_guard lock(mutex_);
  return walkStart_ ? std::max(Duration::zero(), played - *walkStart_) : Duration::zero();
}

std::optional<Duration> ReplayClock::walkStart() const {
  const std::lock_guard lock(mutex_);
  return walkStart_;
}

void ReplayClock::requestWalk(Duration leadIn) {
  const std::lock_guard lock(mutex_);
  walkRequest_ = std::max(leadIn, Duration::zero());
}

std::optional<Duration> ReplayClock::takeWalkRequest() {
  const std::lock_guard lock(mutex_);
  return std::exchange(walkRequest_, std::nullopt);
}

void ReplayClock::startWalkAt(Duration start) {
  const std::lock_guard lock(mutex_);
  walkStart_ = start;
}

}  // namespace platform
