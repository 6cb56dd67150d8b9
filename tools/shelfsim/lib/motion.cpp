#include "shelfsim/motion.h"

#include <cmath>

#include <opencv2/calib3d.hpp>

#include "shelfsim/path.h"

namespace shelfsim {
namespace {

// Step of the central differences: small against the shake's periods, large against
// rounding of millimetre positions.
constexpr double kStep = 1e-3;

cv::Vec3d centre(const Pose& p) { return {p.x_mm, p.y_mm, -p.distance_mm}; }

}  // namespace

MotionSample motionAt(const CameraPath& path, double t_s) {
  const Pose before = path.at(t_s - kStep), now = path.at(t_s), after = path.at(t_s + kStep);
  const cv::Matx33d r = attitudeFromPose(now);

  MotionSample s;
  s.t_s = t_s;
  s.attitude = r;
  s.gravity_g = -cv::Vec3d(r(2, 0), r(2, 1), r(2, 2));
  s.yaw = std::atan2(r(1, 2), r(0, 2));
  s.pitch = -std::asin(r(2, 2));
  s.roll = std::atan2(r(2, 0), r(2, 1));

  // Body rates: the rotation from the attitude before to the one after, over two steps.
  const cv::Matx33d turn = attitudeFromPose(before).t() * attitudeFromPose(after);
  cv::Vec3d axis_angle;
  cv::Rodrigues(turn, axis_angle);
  s.rotation_rate = axis_angle * (1.0 / (2.0 * kStep));

  // CoreMotion reports user acceleration with the sign of the inertial reaction: a phone
  // pushed to the right reads negative x.
  const cv::Vec3d accel_scene =
      (centre(after) - 2.0 * centre(now) + centre(before)) * (1.0 / (kStep * kStep));
  const cv::Vec3d accel_device = r.t() * (referenceFromScene() * accel_scene);
  s.user_acceleration_g = -accel_device * (1.0 / kStandardGravityMmPerS2);
  return s;
}

}  // namespace shelfsim
