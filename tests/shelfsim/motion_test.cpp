// Motion samples against the documented device conventions and against the path itself.
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "shelfsim/attitude.h"
#include "shelfsim/error.h"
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

// A shaky turn in place, a shaky pan and a walk along a shelf in depth, sampled finely.
std::vector<CameraPath> movingPaths() {
  const CameraSpec camera = testing::smallCamera();
  return {presetPath(PathKind::Turn, 1400, 900, camera, 3.0, 5, Shake{0.3, 2.0}),
          presetPath(PathKind::StopAndGo, 1400, 900, camera, 3.0, 5, Shake{0.3, 2.0}),
          presetPath(PathKind::Walk, 2000, 2300, camera, 3.0, 5, Shake{0.3, 2.0}, {1100, 450})};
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
  for (PathKind kind : {PathKind::PanRight, PathKind::Turn, PathKind::Zoom, PathKind::Robot,
                        PathKind::Walk}) {
    // The walk's gait sways on with a steady hand; it starts and ends at rest like the rest.
    const CameraPath path = presetPath(kind, 2000, 2300, camera, 2.0, 5, Shake{0, 0}, {1100, 450});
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

TEST(Robot, DrivesAlongTheShelfAtASteadySpeedWithoutTurningOrShaking) {
  const CameraSpec camera = testing::smallCamera();
  // The hand shake asked for does not reach a robot.
  const CameraPath path = presetPath(PathKind::Robot, 2000, 2300, camera, 4.0, 5, Shake{0.3, 2.0},
                                     {1100, 450});
  const Pose start = path.at(0), end = path.at(4.0);
  EXPECT_GT(end.x_mm - start.x_mm, 500.0);
  const double cruise = (path.at(2.1).x_mm - path.at(1.9).x_mm) / 0.2;
  for (double t = 0; t <= 4.0; t += 0.05) {
    const Pose p = path.at(t);
    EXPECT_EQ(p.y_mm, start.y_mm);
    EXPECT_EQ(p.distance_mm, 1100.0);
    EXPECT_EQ(p.yaw, 0.0);
    EXPECT_EQ(p.pitch, 0.0);
    EXPECT_EQ(p.roll, 0.0);
    // Speeding up over the first 15 %, steady, slowing down over the last 15 %.
    if (t > 0.65 && t < 3.35)
      EXPECT_NEAR((path.at(t + 0.01).x_mm - path.at(t - 0.01).x_mm) / 0.02, cruise, 1e-6) << t;
  }
  EXPECT_LT(std::abs(path.at(0.01).x_mm - start.x_mm), 1e-3);
  EXPECT_EQ(parsePathKind("robot"), PathKind::Robot);
}

TEST(Walk, SwaysAsAWalkingHandWhileMovingAndStaysFramed) {
  const CameraSpec camera = testing::smallCamera();
  const CameraPath steady = presetPath(PathKind::Robot, 2000, 2300, camera, 4.0, 5, {}, {1100, 450});
  const CameraPath walk = presetPath(PathKind::Walk, 2000, 2300, camera, 4.0, 5, Shake{0, 0}, {1100, 450});
  const Gait gait;
  double most_bob = 0, most_sway = 0, most_yaw = 0;
  for (double t = 0; t <= 4.0; t += 0.01) {
    const Pose p = walk.at(t), q = steady.at(t);
    most_bob = std::max(most_bob, std::abs(p.y_mm - q.y_mm));
    most_sway = std::max(most_sway, std::abs(p.distance_mm - q.distance_mm));
    most_yaw = std::max(most_yaw, std::abs(p.yaw));
    EXPECT_LE(std::abs(p.x_mm - q.x_mm), gait.surge_mm + 1e-9);
  }
  // The gait reaches most of its amplitudes and never more.
  EXPECT_GT(most_bob, 0.8 * gait.bob_mm);
  EXPECT_LE(most_bob, gait.bob_mm + 1e-9);
  EXPECT_GT(most_sway, 0.8 * gait.sway_mm);
  EXPECT_GT(most_yaw, 0.8 * gait.yaw_deg * kDeg);
  EXPECT_LE(most_yaw, gait.yaw_deg * kDeg + 1e-12);
  // Nothing sways before the walk starts.
  EXPECT_EQ(walk.at(0).y_mm, steady.at(0).y_mm);
  EXPECT_EQ(parsePathKind("walk"), PathKind::Walk);
}

TEST(Framing, KeepsTheWallInViewAndRefusesWhatCannotBeFramed) {
  const CameraSpec camera = testing::smallCamera();
  // Without a distance, the view of the wall covers half the scene's height.
  const CameraPath framed = presetPath(PathKind::PanRight, 4000, 4000, camera, 2.0, 5, Shake{0, 0}, {0, 450});
  const double view_h = camera.height / focalLength(camera);
  EXPECT_NEAR((framed.at(0).distance_mm + 450) * view_h, 2000, 1e-9);
  // The wall's view stays inside the scene at both ends of a pan.
  const double half_w = 0.5 * camera.width / focalLength(camera) * (framed.at(0).distance_mm + 450);
  EXPECT_GE(framed.at(0).x_mm - half_w, 0.0);
  EXPECT_LE(framed.at(2.0).x_mm + half_w, 4000.0);
  EXPECT_THROW(presetPath(PathKind::PanRight, 1400, 900, camera, 2.0, 5, {}, {0, 450}), Error);
  EXPECT_THROW(presetPath(PathKind::Walk, 2000, 2300, camera, 2.0, 5, {}, {-5, 0}), Error);
  EXPECT_THROW(CameraPath({}, {}, {}, 1, "custom", Gait{1.8, -1}), Error);
}

}  // namespace
}  // namespace shelfsim
