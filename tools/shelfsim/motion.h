#pragma once
#include <opencv2/core.hpp>

#include "shelfsim/attitude.h"

namespace shelfsim {

class CameraPath;

// One device-motion sample as the phone reports it, in its device frame: portrait,
// x to the right, y to the top edge, z out of the screen towards the user.
struct MotionSample {
  double t_s = 0.0;                 // seconds since the recording's start
  cv::Vec3d gravity_g;              // unit gravity; (0, -1, 0) upright portrait
  cv::Vec3d user_acceleration_g;    // minus the device's own acceleration, in g (the
                                    // accelerometer reads gravity + user acceleration)
  cv::Vec3d rotation_rate;          // rad/s about the device axes, right-handed
  cv::Matx33d attitude;             // reference_from_device: v_ref = attitude * v_dev, rows
                                    // m11..m33; reference x points from the shelf to the user,
                                    // z up, so the third row is minus gravity
  double yaw = 0.0;                 // atan2(m23, m13), the pose's yaw
  double pitch = 0.0;               // -asin(m33), the pose's pitch
  double roll = 0.0;                // atan2(m31, m32), the pose's roll
};

// Standard gravity in mm/s^2, the unit of the acceleration samples.
inline constexpr double kStandardGravityMmPerS2 = 9806.65;

// The motion sample the phone reports at time t on the path.
MotionSample motionAt(const CameraPath& path, double t_s);

}  // namespace shelfsim
