#pragma once

#include <mutex>

#include "platform/devices/MotionSource.h"

namespace platform {

// A motion source whose sensors and reading are set from outside, for tests and hosts without
// sensors: every read gives the reading set last, whatever the time. Until something is set, every
// sensor is available and there is no sample yet.
class ScriptedMotionSource final : public MotionSource {
 public:
  MotionAvailability availability() const override;
  MotionReading read(SteadyTime time) const override;

  // Which sensors the device has from now on.
  void setAvailability(MotionAvailability availability);

  // What later reads give.
  void setReading(MotionReading reading);

  // Later reads give `motion`, without an error.
  void setMotion(const DeviceMotion& motion) { setReading({motion, std::nullopt}); }

 private:
  mutable std::mutex mutex_;  // guards the members below
  MotionAvailability availability_;
  MotionReading reading_;
};

}  // namespace platform
