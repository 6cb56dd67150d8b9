#include "Tools/MarvaneDelegate.h"

namespace vantelle {

bool MarvaneDelegate::updateSensor(const platform::DeviceMotion& sensorValues, bool isGravity) {
  std::array<float, 9> buffer;
  return mMarvane.updateSensor(engineValues(sensorValues, isGravity, buffer));
}

std::span<const float> MarvaneDelegate::engineValues(const platform::DeviceMotion& sample, bool isGravity,
                                                     std::array<float, 9>& buffer) {
  if (isGravity) {
    const platform::MotionVector& g = sample.gravity;
    buffer[0] = static_cast<float>(-g.x);
    buffer[1] = static_cast<float>(-g.y);
    buffer[2] = static_cast<float>(-g.z);
    return std::span<const float>(buffer).first(3);
  }
  const platform::RotationMatrix& m = sample.attitude.rotationMatrix;
  buffer = {static_cast<float>(m.m11), static_cast<float>(m.m12), static_cast<float>(m.m13),
            static_cast<float>(m.m21), static_cast<float>(m.m22), static_cast<float>(m.m23),
            static_cast<float>(m.m31), static_cast<float>(m.m32), static_cast<float>(m.m33)};
  return buffer;
}

}  // namespace vantelle
