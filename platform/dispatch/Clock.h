#pragma once

#include <atomic>
#include <chrono>

#include "platform/dispatch/TimeZone.h"

namespace platform {

// Steady time: elapsed times, gates, time-outs and cooldowns.
using Duration = std::chrono::steady_clock::duration;
using SteadyTime = std::chrono::steady_clock::time_point;

// The wall clock, as seconds since 1970 (UTC); only for dates that are stored or shown.
using WallTime = std::chrono::system_clock::time_point;

// Reading of both times and of the zone in which local dates are written. Executors
// expose theirs, so that code measuring time agrees with the executor it schedules on.
class Clock {
 public:
  virtual ~Clock() = default;

  // Steady now; never goes backwards.
  virtual SteadyTime now() const = 0;

  // Wall-clock now.
  virtual WallTime wallNow() const = 0;

  // The zone local dates are formatted in.
  virtual TimeZone timeZone() const = 0;
};

// The machine's clocks and its TZ rules.
class SystemClock final : public Clock {
 public:
  SteadyTime now() const override { return std::chrono::steady_clock::now(); }
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }
  TimeZone timeZone() const override { return TimeZone::system(); }
};

// The system clock shared by executors that run in real time (stateless).
const Clock& systemClock();

// Virtual time: starts at a steady zero and at `wallStart`, and moves only when advanced.
// Both times move together. Readable from any thread.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(WallTime wallStart = WallTime{}, TimeZone zone = TimeZone::utc());

  SteadyTime now() const override;
  WallTime wallNow() const override;
  TimeZone timeZone() const override { return zone_; }

  // Moves both times forward by `by`; a negative step is refused with std::invalid_argument.
  void advance(Duration by);

 private:
  std::atomic<Duration::rep> elapsed_{0};  // steady ticks since the start
  WallTime wallStart_;                     // wall time at the start
  TimeZone zone_;                          // zone for local dates
};

// `time` as seconds since 1970, the form stored dates and intervals use.
double secondsSince1970(WallTime time);

// `time` as seconds since 1 January 2001 00:00:00 UTC, the reference date of the phone platform's
// stored dates.
double secondsSinceReferenceDate(WallTime time);

// `seconds` in clock ticks, rounded to the nearest one. The ticks must hold it: see isPlayableTime.
Duration durationFromSeconds(double seconds);

// The largest time, either side of zero, that a recording, a motion file or a script may name, in
// seconds (about 31 years). Clock ticks (64-bit nanoseconds) and media times in microseconds hold
// it, and sums and differences of two such times as well.
inline constexpr double kLongestPlayableTime = 1e9;

// Whether `seconds`, read from a file, is finite and within kLongestPlayableTime.
bool isPlayableTime(double seconds);

}  // namespace platform
