#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "video/cpp/src/AntiShakeTimer.h"
#include "video/cpp/src/Frame.h"
#include "video/cpp/src/Sensor.h"
#include "video/cpp/src/StitchError.h"
#include "video/cpp/src/TickSource.h"
#include "video/cpp/src/Tracker.h"

namespace Retail {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

StitchConfig sensorConfig(bool gyroscope, bool gravity) {
  StitchConfig config;
  config.withGyroscope = gyroscope;
  config.withGravity = gravity;
  return config;
}

TEST(Sensor, GravityAnglesAndTheTiltGate) {
  const StitchConfig config = sensorConfig(false, true);
  Tracker tracker(config);
  StitchConfig frameConfig = config;
  frameConfig.verify();
  Frame frame(frameConfig, false);
  struct Case {
    std::vector<float> gravity;  // pointing up from the device
    double pitchDegrees;
    double rollDegrees;
    int gate;
  };
  const Case cases[] = {
      {{0, 1, 0}, 0, 0, OK},                                 // upright portrait
      {{0, 0, 1}, -90, 0, LARGE_ANGLE},                      // lying on its back
      {{0, 0, 0.98f}, -90, 0, LARGE_ANGLE},                  // lying flat, an unnormalised sample
      {{1, 0, 0}, 0, 90, LARGE_ANGLE},                       // on its side
      {{0, 0.8f, 0.6f}, -36.8699, 0, OK},                    // leaning back within the gate
      {{0, 0.7f, -0.7142f}, 45.5753, 0, LARGE_ANGLE},       // just beyond 45 degrees
      {{0.5f, 0.8660254f, 0}, 0, 30, OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gravity[0] << ", " << c.gravity[1] << ", " << c.gravity[2]);
    ASSERT_TRUE(tracker.updateSensor(c.gravity));
    frame.reset();
    EXPECT_EQ(tracker.update(frame), c.gate);
    EXPECT_EQ(frame.sensorPose.r()[0], 0);
    EXPECT_NEAR(frame.sensorPose.r()[1], c.pitchDegrees * kDegree, 1e-4);
    EXPECT_NEAR(frame.sensorPose.r()[2], c.rollDegrees * kDegree, 1e-4);
  }
  frame.reset();
  frame.isKeyFrame = true;
  EXPECT_EQ(tracker.update(frame), OK);  // a shot keeps the angles it was taken with
  EXPECT_EQ(frame.sensorPose.r()[1], 0);
}

TEST(Sensor, RotationMatrixAngles) {
  for (const bool gravityToo : {false, true}) {  // with both flags the values are a matrix
    const StitchConfig config = sensorConfig(true, gravityToo);
    Sensor sensor(config);
    const float a = 0.3f, b = 0.2f, c = -0.1f;  // yaw, pitch, roll
    // reference_from_device built as the angles' definition: yaw = atan2(m23, m13),
    // pitch = -asin(m33), roll = atan2(m31, m32).
    const float m[9] = {0, 0, std::cos(b) * std::cos(a),  //
                        0, 0, std::cos(b) * std::sin(a),  //
                        std::cos(b) * std::sin(c), std::cos(b) * std::cos(c), -std::sin(b)};
    ASSERT_TRUE(sensor.update(m));
    double angles[3];
    sensor.get(angles);
    EXPECT_NEAR(angles[0], a, 1e-6);
    EXPECT_NEAR(angles[1], b, 1e-6);
    EXPECT_NEAR(angles[2], c, 1e-6);
  }
}

TEST(Sensor, RefusedSamplesChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const StitchConfig gravity = sensorConfig(false, true);
  Sensor sensor(gravity);
  ASSERT_TRUE(sensor.update(std::vector<float>{0, 0.8f, 0.6f}));
  const std::vector<std::vector<float>> refused = {
      {}, {0, 1}, {0, 1, 0, 0}, std::vector<float>(9, 0.1f), {0, 0, 0}, {nan, 1, 0}, {0, inf, 0}, {0, 1e-30f, 0},
  };
  for (const std::vector<float>& values : refused) {
    EXPECT_FALSE(sensor.update(values)) << values.size();
  }
  double angles[3];
  sensor.get(angles);
  EXPECT_NEAR(angles[1], -36.8699 * kDegree, 1e-4);

  const StitchConfig gyroscope = sensorConfig(true, false);
  Sensor matrix(gyroscope);
  EXPECT_FALSE(matrix.update(std::vector<float>{0, 1, 0}));
  std::vector<float> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  rotation[4] = nan;
  EXPECT_FALSE(matrix.update(rotation));
}

TEST(Sensor, RoundingPastOneStillGivesAnAngle) {
  // A third row whose last value rounds past 1 must give -90 degrees, not NaN, which would slip
  // through every tilt comparison.
  const StitchConfig config = sensorConfig(true, false);
  Tracker tracker(config);
  StitchConfig frameConfig = config;
  frameConfig.verify();
  Frame frame(frameConfig, false);
  ASSERT_TRUE(tracker.updateSensor(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1.0000002f}));
  EXPECT_EQ(tracker.update(frame), LARGE_ANGLE);
  EXPECT_NEAR(frame.sensorPose.r()[1], -std::numbers::pi / 2, 1e-6);
}

TEST(AntiShakeTimer, ProgressInHoldTimes) {
  StitchConfig config;
  ManualTickSource clock;
  AntiShakeTimer timer(config);
  EXPECT_EQ(timer.progress(clock), -1);
  timer.start(clock);
  EXPECT_EQ(timer.progress(clock), 0);
  clock.advanceMs(250);
  EXPECT_DOUBLE_EQ(timer.progress(clock), 0.5);
  clock.advanceMs(250);
  EXPECT_DOUBLE_EQ(timer.progress(clock), 1.0);
  timer.clear();
  EXPECT_FALSE(timer.isRunning());
  EXPECT_EQ(timer.progress(clock), -1);
}

}  // namespace
}  // namespace Retail
