#pragma once

#include <memory>

#include "platform/devices/DeviceMotion.h"
#include "platform/dispatch/Clock.h"

namespace platform {

// The device's motion sensors. Any number of MotionManagers read one source, each at its own ticks.
// Implementations are safe to read from any thread.
class MotionSource {
 public:
  virtual ~MotionSource() = default;

  // The sensors the device has.
  virtual MotionAvailability availability() const = 0;

  // The state at `time` on the reader's steady clock: the latest sample at or before it, or an error.
  virtual MotionReading read(SteadyTime time) const = 0;
};

// The device's source, as the host installed it; without one, a device that has no motion sensors.
std::shared_ptr<MotionSource> motionSource();

// Installs `source` as the device's (null removes it) and returns the previous one. Managers made
// later read it; those made before keep theirs.
std::shared_ptr<MotionSource> installMotionSource(std::shared_ptr<MotionSource> source);

// Installs a motion source for its own lifetime and puts the previous one back at its end.
class ScopedMotionSource {
 public:
  explicit ScopedMotionSource(std::shared_ptr<MotionSource> source)
      : previous_(installMotionSource(std::move(source))) {}
  ~ScopedMotionSource() { installMotionSource(std::move(previous_)); }
  ScopedMotionSource(const ScopedMotionSource&) = delete;
  ScopedMotionSource& operator=(const ScopedMotionSource&) = delete;

 private:
  std::shared_ptr<MotionSource> previous_;  // restored at the end of the scope
};

}  // namespace platform
