#pragma once

#include <atomic>
#include <cstdint>

namespace Retail {

// Monotonic tick counter behind the engine's timers: the hold-still time, the lost time-out,
// the names of saved sample frames and the sensor log lines.
class TickSource {
 public:
  virtual ~TickSource() = default;
  // Current tick count.
  virtual std::int64_t ticks() const = 0;
  // Ticks per second.
  virtual double ticksPerSecond() const = 0;
};

// The process's steady clock as OpenCV counts it.
class SteadyTickSource : public TickSource {
 public:
  std::int64_t ticks() const override;
  double ticksPerSecond() const override;
};

// A clock that moves only when told: recording timestamps in a replay, virtual time in tests.
// Thread-safe, so the motion thread may read it while the capture thread sets it.
class ManualTickSource : public TickSource {
 public:
  // One tick per microsecond.
  static constexpr double kTicksPerSecond = 1e6;

  std::int64_t ticks() const override { return mTicks.load(std::memory_order_relaxed); }
  double ticksPerSecond() const override { return kTicksPerSecond; }

  // Sets the time to `seconds` since the clock's zero.
  void setSeconds(double seconds);
  // Moves the time on by `ms` milliseconds.
  void advanceMs(double ms);

 private:
  std::atomic<std::int64_t> mTicks{0};  // microseconds since the clock's zero
};

}  // namespace Retail
