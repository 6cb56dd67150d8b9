#include "Tracker.h"

#include <cmath>
#include <numbers>

#include "StitchError.h"

namespace Retail {

Tracker::Tracker(const StitchConfig& config) : mConfig(config), mSensor(config) {}

int Tracker::update(Frame& frame) const {
  if (frame.isKeyFrame) {
    return OK;
  }
  double angles[3];
  mSensor.get(angles);
  auto r = frame.sensorPose.r();
  r[0] = angles[0];
  r[1] = angles[1];
  r[2] = angles[2];
  const double toDegrees = 180 / std::numbers::pi;
  if (std::abs(angles[1]) * toDegrees > mConfig.maxPitch ||
      std::abs(angles[2]) * toDegrees > mConfig.maxRoll) {
    return LARGE_ANGLE;
  }
  return OK;
}

}  // namespace Retail
