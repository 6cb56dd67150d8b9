// Motion samples against the documented device conventions and against the path itself.
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "shelfsim/attitude.h"
#include "shelfsim/motion.h"
#include "shelfsim/path.h"
#include "small_world.h"

namespace shelfsim {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

CameraPath heldAt(const Pose& pose) { return CameraPath(pose, {{pose, 1.0, 0.0}}, {0, 0}, 1); }

struct StillCase {
  std::string name;
  double yaw_deg, pitch_deg, roll_deg;
  cv::Vec3d gravity;
};

void PrintTo(const StillCase& c, std::ostream* out) { *out << c.name; }

class StillPhone : public ::testing::TestWithParam<StillCase> {};

TEST_P(StillPhone, GravityAttitudeAndAnglesAgree) {
  const StillCase& c = GetParam();
  const Pose pose{0, 0, 500, c.yaw_deg * kDeg, c.pitch_deg * kDeg, c.roll_deg * kDeg};
  const MotionSample s = motionAt(heldAt(pose), 0.5);
  EXPECT_LT(cv::norm(s.gravity_g - c.gravity), 1e-9);
  const cv::Vec3d up_row(s.attitude(2, 0), s.attitude(2, 1), s.attitude(2, 2));
  EXPECT_LT(cv::norm(up_row + s.gravity_g), 1e-12) << "third row is minus gravity";
  EXPECT_LT(cv::norm(s.attitude * s.attitude.t() - cv::Matx33d::eye()), 1e-12);
  EXPECT_NEAR(s.yaw, pose.yaw, 1e-12);
  EXPECT_NEAR(s.pitch, pose.pitch, 1e-12);
  EXPECT_NEAR(s.roll, pose.roll, 1e-12);
  EXPECT_LT(cv::norm(s.rotation_rate), 1e-9);
  EXPECT_LT(cv::norm(s.user_acceleration_g), 1e-9);
}

const double kS30 = std::sin(30 * kDeg), kC30 = std::cos(30 * kDeg);

INSTANTIATE_TEST_SUITE_P(
    Poses, StillPhone,
    ::testing::Values(
        StillCase{"upright", 0, 0, 0, {0, -1, 0}},
        // Looking up tips the screen towards the floor's opposite: gravity leaves through the back.
        StillCase{"looking_up", 0, 30, 0, {0, -kC30, kS30}},
        StillCase{"looking_down", 0, -30, 0, {0, -kC30, -kS30}},
        // Turned counter-clockwise, the phone's left edge goes down.
        StillCase{"turned_counter_clockwise", 0, 0, 30, {-kS30, -kC30, 0}},
        StillCase{"yaw_leaves_gravity", 40, 0, 0, {0, -1, 0}},
        StillCase{"everything", 25, 30, 30, {-kC30 * kS30, -kC30 * kC30, kS30}}),
    [](const auto& info) { return info.param.name; });

// A shaky turn in place and a shaky pan, sampled finely.
std::vector<CameraPath> movingPaths() {
  const CameraSpec camera = testing::smallCamera();
  return {presetPath(PathKind::Turn, 1400, 900, camera, 3.0, 5, Shake{0.3, 2.0}),
          presetPath(PathKind::StopAndGo, 1400, 900, camera, 3.0, 5, Shake{0.3, 2.0})};
}

TEST(MovingPhone, RotationRateIntegratesToTheAttitude) {
  for (const CameraPath& path : movingPaths()) {
    const double dt = 1e-3;
    cv::Matx33d attitude = motionAt(path, 0).attitude;
    for (double t = 0; t < path.duration() - dt / 2; t += dt) {
      const cv::Vec3d rate = motionAt(path, t + dt / 2).rotation_rate;  // midpoint rule
      cv::Matx33d step;
      cv::Rodrigues(rate * dt, step);
      attitude = attitude * step;  // body rates: turn about the device's own axes
    }
    const cv::Matx33d end = motionAt(path, path.duration()).attitude;
    cv::Vec3d error;
    cv::Rodrigues(end.t() * attitude, error);
    EXPECT_LT(cv::norm(error), 1e-4) << path.name();
  }
}

TEST(MovingPhone, UserAccelerationIntegratesToThePath) {
  // Without shake the path starts at rest, so two integrations give the displacement.
  const CameraSpec camera = testing::smallCamera();
  for (PathKind kind : {PathKind::PanRight, PathKind::Turn, PathKind::Zoom}) {
    const CameraPath path = presetPath(kind, 1400, 900, camera, 2.0, 5, Shake{0, 0});
    auto centre = [&](double t) {
      const Pose p = path.at(t);
      return cv::Vec3d(p.x_mm, p.y_mm, -p.distance_mm);
    };
    auto accel_scene = [&](double t) {
      // Documented sign: user acceleration is minus the device's acceleration.
      const MotionSample s = motionAt(path, t);
      return referenceFromScene().t() * (s.attitude * (-s.user_acceleration_g)) *
             kStandardGravityMmPerS2;
    };
    const double dt = 1e-3;
    cv::Vec3d velocity(0, 0, 0), position = centre(0);
    for (double t = 0; t < path.duration() - dt / 2; t += dt) {
      const cv::Vec3d a0 = accel_scene(t), a1 = accel_scene(t + dt);
      position += velocity * dt + (2.0 * a0 + a1) * (dt * dt / 6.0);
      velocity += (a0 + a1) * (dt / 2.0);
    }
    EXPECT_LT(cv::norm(position - centre(path.duration())), 0.05) << path.name();
    EXPECT_LT(cv::norm(velocity), 0.05) << path.name();
  }
}

TEST(MovingPhone, PushingRightReadsNegativeX) {
  // CoreMotion's sign, stated outright because replay code checks against real phones.
  const CameraPath path = presetPath(PathKind::PanRight, 1400, 900, testing::smallCamera(), 2.0,
                                     5, Shake{0, 0});
  EXPECT_LT(motionAt(path, 0.2).user_acceleration_g[0], -0.01);
  EXPECT_GT(motionAt(path, 1.8).user_acceleration_g[0], 0.01);
}

TEST(StepRight, HoldsAtTheStartAndStepsAThirdOfTheViewWidth) {
  const CameraSpec camera = testing::smallCamera();
  const CameraPath path = presetPath(PathKind::StepRight, 1400, 900, camera, 10.0, 5, Shake{0, 0});
  const Pose start = path.at(0);
  const double step = camera.width / focalLength(camera) * start.distance_mm / 3;
  // Five legs of two seconds, each a one-second glide and a one-second hold.
  EXPECT_DOUBLE_EQ(path.at(1.5).x_mm, start.x_mm);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_NEAR(path.at(2 * i + 1.5).x_mm - path.at(2 * i + 1.1).x_mm, 0, 1e-9) << i;
    EXPECT_NEAR(path.at(2 * i + 1.5).x_mm - path.at(2 * i - 0.5).x_mm, step, 1e-9) << i;
  }
}

}  // namespace
}  // namespace shelfsim
