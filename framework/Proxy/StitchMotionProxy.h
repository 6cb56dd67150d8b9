#pragma once

namespace vantelle {

// The listener of the stability tracker, held weakly by it; called on the main thread.
class StitchMotionProxy {
 public:
  virtual ~StitchMotionProxy() = default;

  // Declared for listeners (two values); the tracker never sends it.
  virtual void overYawLimit(double, double) = 0;

  // Declared for listeners (two values); the tracker never sends it.
  virtual void overPitchLimit(double, double) = 0;

  // The device has left the allowed yaw and pitch window: its rotations and whether it is held still.
  virtual void overYawAndPitchLimit(double yawRotation, double pitchRotation, bool isStable) = 0;

  // The device is back inside the window.
  virtual void angleAdapted() = 0;

  // The device has been still for the required number of consecutive samples.
  virtual void stable() = 0;

  // A motion sample exceeded the stillness limit.
  virtual void unStable() = 0;
};

}  // namespace vantelle
