#pragma once

#include <span>

#include "Frame.h"
#include "Sensor.h"
#include "StitchConfig.h"

namespace Retail {

// Stamps each frame with the device attitude and gates frames held too far from upright.
class Tracker {
 public:
  explicit Tracker(const StitchConfig& config);

  // Copies the sensor angles into the frame's sensorPose; LARGE_ANGLE beyond maxPitch or maxRoll,
  // else OK. A frame that is already a shot passes untouched.
  int update(Frame& frame) const;
  // Sensor::update.
  bool updateSensor(std::span<const float> values) { return mSensor.update(values); }
  // Prepares for a new task; the last sensor angles stay.
  void reset() {}

 private:
  const StitchConfig& mConfig;
  Sensor mSensor;
};

}  // namespace Retail
