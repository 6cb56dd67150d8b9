#pragma once

#include <array>
#include <span>

#include "platform/devices/DeviceMotion.h"
#include "video/facade/Marvane.h"

namespace vantelle {

// The video screen's holder of the video engine's facade, and the one place where device-motion samples
// become the sensor values the engine expects.
class MarvaneDelegate {
 public:
  // The engine's facade; the screen and the hint banner call it directly. The screen initialises the
  // engine itself.
  Marvane mMarvane;

  // Hands the engine the sensor values of one sample. The engine's answer: false when it refused them
  // (not initialised, or set up for the other mode).
  bool updateSensor(const platform::DeviceMotion& sensorValues, bool isGravity);

  // The values the engine takes for `sample`, written into `buffer`: in gravity mode the gravity vector
  // negated (-x, -y, -z: pointing up from the device), otherwise the attitude's rotation matrix row by row.
  static std::span<const float> engineValues(const platform::DeviceMotion& sample, bool isGravity,
                                             std::array<float, 9>& buffer);
};

}  // namespace vantelle
