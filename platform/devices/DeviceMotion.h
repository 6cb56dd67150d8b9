#pragma once

#include <optional>

#include "platform/foundation/Error.h"

namespace platform {

// A vector in the device frame: portrait, x to the right, y to the top edge, z out of the screen.
struct MotionVector {
  double x = 0;
  double y = 0;
  double z = 0;

  friend bool operator==(const MotionVector&, const MotionVector&) = default;
};

// A rotation, row by row.
struct RotationMatrix {
  double m11 = 1, m12 = 0, m13 = 0;
  double m21 = 0, m22 = 1, m23 = 0;
  double m31 = 0, m32 = 0, m33 = 1;

  friend bool operator==(const RotationMatrix&, const RotationMatrix&) = default;
};

// The device's orientation in the reference frame with an arbitrary horizontal x axis and z vertical
// (the platform's frame 1), the frame every attitude here is given in.
struct Attitude {
  RotationMatrix rotationMatrix;  // reference_from_device: v_ref = R * v_dev
  double roll = 0;                // radians, as the source derives them from the matrix
  double pitch = 0;
  double yaw = 0;

  friend bool operator==(const Attitude&, const Attitude&) = default;
};

// One device-motion sample.
struct DeviceMotion {
  double timestamp = 0;            // seconds on the source's own timeline
  MotionVector gravity{0, -1, 0};  // in g; (0, -1, 0) for an upright portrait phone
  MotionVector userAcceleration;   // in g, minus the device's own acceleration
  MotionVector rotationRate;       // rad/s about the device axes, right-handed
  Attitude attitude;

  friend bool operator==(const DeviceMotion&, const DeviceMotion&) = default;
};

// One gyroscope sample.
struct GyroData {
  double timestamp = 0;      // seconds on the source's own timeline
  MotionVector rotationRate; // rad/s about the device axes

  friend bool operator==(const GyroData&, const GyroData&) = default;
};

// Which motion sensors a device has.
struct MotionAvailability {
  bool deviceMotion = true;
  bool gyro = true;
  bool magnetometer = true;

  // A device without any motion sensor.
  static constexpr MotionAvailability none() { return {false, false, false}; }

  friend bool operator==(const MotionAvailability&, const MotionAvailability&) = default;
};

// What a source reports at one moment: its latest sample (none before the first), or an error.
struct MotionReading {
  std::optional<DeviceMotion> motion;
  std::optional<Error> error;
};

}  // namespace platform
