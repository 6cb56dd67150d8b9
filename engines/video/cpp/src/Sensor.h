#pragma once

#include <mutex>
#include <span>

#include "StitchConfig.h"

namespace Retail {

// The device attitude as yaw, pitch and roll, fed from the motion thread and read by tracking.
class Sensor {
 public:
  explicit Sensor(const StitchConfig& config);

  // Takes a 3 x 3 rotation matrix in row order (withGyroscope) or a gravity vector pointing up
  // from the device (otherwise); false, and nothing changes, for a sample of the wrong length,
  // with a value that is not finite, or a gravity vector of zero length.
  bool update(std::span<const float> values);
  // Copies yaw, pitch and roll (radians) into out.
  void get(double out[3]) const;

 private:
  const StitchConfig& mConfig;
  mutable std::mutex mMutex;  // guards the angles
  double yaw = 0;             // radians
  double pitch = 0;           // radians
  double roll = 0;            // radians
};

}  // namespace Retail
