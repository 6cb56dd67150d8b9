/*
 * Drives the stability tracker with invented device motion on virtual time and compares the words
 * its delegate records. Each sample is judged twice: whether the phone's yaw and pitch lie within
 * limits around reference angles, and whether acceleration and rotation are small enough to count
 * as still. A sample in position and still adds to a count that reports "stable" from 20 on, while
 * a failure of either sets it back to zero and reports "unStable". Tests therefore first bring
 * that count to a known value, then empty the proxy with take(), so that the next comparison sees
 * only the samples under test.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingMotionProxy.h"
#include "Tools/StitchMotion.h"
#include "Utils/Log.h"
#include "VirtualDevice.h"
#include "foundation/TempFolder.h"
#include "platform/foundation/Paths.h"
#include "support/Eventually.h"

namespace devices_test {
namespace {

using platform::DeviceMotion;
using platform::MotionVector;
using Reports = std::vector<std::string>;
using vantelle::StitchMotion;

// The tracker's yaw and pitch of `g`, in degrees.
double yawDegrees(MotionVector g) { return std::atan2(g.x, -g.y) * 180 / std::numbers::pi; }
// Zero for an upright phone, whose gravity is (0, -1, 0); gravity with a negative z gives a
// positive pitch.
double pitchDegrees(MotionVector g) { return std::atan2(-g.z, -g.y) * 180 / std::numbers::pi; }

// Gravity of a phone turned by `yaw` in the screen plane and tilted by `pitch`, in degrees.
MotionVector gravityAt(double yaw, double pitch) {
  // Inverts the two formulas above: with y at -1 the ratios x / -y and -z / -y are the tangents
  // themselves, and dividing by the length n leaves ratios unchanged. Yaw 45 and pitch 0 give
  // about (0.707, -0.707, 0), which reads back as 45 and 0. Angles must stay within 90 degrees
  // either way.
  const double x = std::tan(yaw * std::numbers::pi / 180), z = -std::tan(pitch * std::numbers::pi / 180);
  const double n = std::sqrt(x * x + 1 + z * z);
  return {x / n, -1 / n, z / n};
}

class StitchMotionTest : public VirtualDeviceTest {
 protected:
  void SetUp() override { tracker->setDelegate(proxy); }

  // Plays `motion` for `samples` ticks.
  void play(const DeviceMotion& motion, int samples = 1) {
    // The reading has to be in place before time moves, since the ticks run inside advance().
    sensors->setMotion(motion);
    advance(StitchMotion::updateInterval * samples);
  }

  const DeviceMotion upright = heldWithGravity({0, -1, 0});
  std::shared_ptr<StitchMotion> tracker = StitchMotion::make();
  std::shared_ptr<RecordingMotionProxy> proxy = std::make_shared<RecordingMotionProxy>();
};

// An upright sample reports "adapted" for its position at each tick; the word on stillness follows
// it and is absent while the count is between 1 and 19.
TEST_F(StitchMotionTest, TwentiethStillSampleIsStableAndAJoltStartsTheCountAgain) {
  tracker->keepCaremaStable(15, 45, [] { return true; });
  play(upright, 19);
  EXPECT_EQ(proxy->take(), Reports(19, "adapted"));
  play(upright, 2);
  EXPECT_EQ(proxy->take(), (Reports{"adapted", "stable", "adapted", "stable"})) << "the 20th and every later one";

  // The member pointer picks which of the two vectors is disturbed, so one loop covers both.
  struct Jolt {
    MotionVector DeviceMotion::*field;
    MotionVector value;
    bool still;
  };
  // A component of 0.4 in size already breaks stillness, whatever its axis or sign; 0.39 on all
  // three axes at once does not, so the components are judged singly and not by the vector's
  // length.
  const Jolt jolts[] = {
      {&DeviceMotion::userAcceleration, {0.4, 0, 0}, false},  {&DeviceMotion::userAcceleration, {0, -0.4, 0}, false},
      {&DeviceMotion::userAcceleration, {0, 0, 0.4}, false},  {&DeviceMotion::rotationRate, {-0.4, 0, 0}, false},
      {&DeviceMotion::rotationRate, {0, 0.4, 0}, false},      {&DeviceMotion::rotationRate, {0, 0, -0.4}, false},
      {&DeviceMotion::userAcceleration, {0.39, -0.39, 0.39}, true},
      {&DeviceMotion::rotationRate, {-0.39, 0.39, -0.39}, true},
  };
  for (const Jolt& jolt : jolts) {
    SCOPED_TRACE(testing::Message() << jolt.value.x << " " << jolt.value.y << " " << jolt.value.z);
    // Brings the count to 20 or more, so that the next sample must say either "stable" or
    // "unStable".
    play(upright, 20);
    proxy->take();
    DeviceMotion moved = upright;
    moved.*jolt.field = jolt.value;
    play(moved);
    EXPECT_EQ(proxy->take(), (Reports{"adapted", jolt.still ? "stable" : "unStable"}));
    // A harmless movement leaves the count running, so there is no restart to check.
    if (jolt.still) continue;
    play(upright, 19);
    EXPECT_EQ(proxy->take(), Reports(19, "adapted"));
    play(upright);
    EXPECT_EQ(proxy->take(), (Reports{"adapted", "stable"}));
  }
}

TEST_F(StitchMotionTest, WindowLimitsAreInclusiveAndAYawBeyond60DegreesIsNeverReported) {
  const MotionVector edge = gravityAt(12, -30);
  tracker->setYawRotationValue(2);
  tracker->setPitchRotationValue(-5);
  // About 10 and 25 degrees. They are computed with the tracker's own formulas rather than written
  // as numbers, so that a limit can equal the deviation to the last bit.
  const double dYaw = std::abs(yawDegrees(edge) - 2), dPitch = std::abs(pitchDegrees(edge) + 5);
  // The largest doubles below the deviations: with these as limits the same sample is just
  // outside.
  const double belowYaw = std::nextafter(dYaw, 0.0), belowPitch = std::nextafter(dPitch, 0.0);
  struct Case {
    double yawLimit, pitchLimit;
    MotionVector gravity;
    bool isStitch;
    Reports reports;  // for one still sample that is not the 20th
    bool inCorrectPos;
  };
  // The references are yaw 2 and pitch -5. A deviation equal to its limit is inside. At yaw 63 the
  // deviation is 61 degrees, so the "over" report is withheld, but the sample still counts as out
  // of position.
  const Case cases[] = {
      {dYaw, dPitch, edge, true, {"adapted"}, true},
      {belowYaw, dPitch, edge, true, {"over", "unStable"}, false},
      {belowYaw, dPitch, edge, false, {"over", "unStable"}, false},
      {dYaw, belowPitch, edge, true, {"over", "unStable"}, false},
      {dYaw, belowPitch, edge, false, {"over"}, true},  // pitch alone while not stitching: still counts
      {15, 45, gravityAt(63, 0), true, {"unStable"}, false},  // 61 degrees from the reference yaw
      {15, 45, gravityAt(63, 0), false, {"unStable"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.yawLimit << " " << c.pitchLimit << " " << c.isStitch);
    tracker->setIsStitch(c.isStitch);
    // Called anew for each case, as this is the call that hands over the limits.
    tracker->keepCaremaStable(c.yawLimit, c.pitchLimit, [] { return true; });
    DeviceMotion jolted = heldWithGravity(c.gravity);
    jolted.userAcceleration = {1, 0, 0};
    play(jolted);  // so that the sample below is not the 20th still one
    proxy->take();
    play(heldWithGravity(c.gravity));
    EXPECT_EQ(proxy->take(), c.reports);
    EXPECT_EQ(tracker->inCorrectPos(), c.inCorrectPos);
  }
}

TEST_F(StitchMotionTest, OutOfWindowReportCarriesRadiansAndWhetherTheRotationIsStill) {
  tracker->keepCaremaStable(15, 45, [] { return true; });
  // Yaw 20 is beyond its limit of 15 while pitch 10 is well within 45; one angle is enough for the
  // report, and it carries both.
  DeviceMotion tilted = heldWithGravity(gravityAt(20, 10));
  tilted.rotationRate = {0.39, -0.39, 0};
  tilted.userAcceleration = {0.9, 0, 0};  // acceleration does not count
  play(tilted);
  EXPECT_NEAR(proxy->yaw, 20 * std::numbers::pi / 180, 1e-12);
  EXPECT_NEAR(proxy->pitch, 10 * std::numbers::pi / 180, 1e-12);
  EXPECT_TRUE(proxy->stableRotation);
  // One rotation component at 0.4 is enough to turn the flag.
  tilted.rotationRate.z = 0.4;
  play(tilted);
  EXPECT_FALSE(proxy->stableRotation);
}

TEST_F(StitchMotionTest, PredicateGatesTheAngleCheckAndTheAttitudeOnly) {
  bool angleCheck = false;
  // Captured by reference, so the change made further down reaches the updates already running.
  tracker->keepCaremaStable(15, 45, [&angleCheck] { return angleCheck; });
  DeviceMotion far = heldWithGravity(gravityAt(0, 80));
  // The three angles are stored as roll, pitch, yaw, the reverse of the order in which attitudes()
  // returns them.
  far.attitude = {{}, 0.1, 0.2, 0.3};
  // Pitch 80 would be far outside the limit of 45, but it is not looked at; stillness is still
  // counted, so the 20th sample reports "stable".
  play(far, 20);
  EXPECT_EQ(proxy->take(), Reports{"stable"}) << "the position is that of the last checked sample";
  EXPECT_EQ(tracker->attitudes(), (std::array<double, 3>{0, 0, 0}));
  angleCheck = true;
  play(far);
  EXPECT_EQ(proxy->take(), (Reports{"over", "unStable"}));
  EXPECT_EQ(tracker->attitudes(), (std::array<double, 3>{0.3, 0.2, 0.1})) << "yaw, pitch, roll";
}

TEST_F(StitchMotionTest, NothingWithoutDeviceMotionOrSampleAndNothingOnceStoppedOrGone) {
  sensors->setAvailability({.deviceMotion = false});
  // The limits are kept even though no updates can start without device motion.
  tracker->keepCaremaStable(10, 20, [] { return true; });
  EXPECT_EQ(tracker->yawLimit(), 10);
  EXPECT_EQ(tracker->pitchLimit(), 20);
  play(upright, 30);
  EXPECT_TRUE(proxy->take().empty());

  sensors->setAvailability({});
  // A reading with neither a sample nor an error: ticks come, but there is nothing to judge.
  sensors->setReading({});
  tracker->keepCaremaStable(10, 20, [] { return true; });
  advance(1);
  EXPECT_TRUE(proxy->take().empty()) << "no sample yet";
  play(upright);
  EXPECT_EQ(proxy->take(), Reports{"adapted"});
  tracker->motionManager().stopDeviceMotionUpdates();
  play(upright, 30);
  EXPECT_TRUE(proxy->take().empty());

  // Updates are started again first, so that the silence afterwards is due to the tracker's end
  // and not to the stop above.
  tracker->keepCaremaStable(10, 20, [] { return true; });
  tracker.reset();
  play(upright, 30);
  EXPECT_TRUE(proxy->take().empty());
}

TEST_F(StitchMotionTest, ErrorIsLoggedAndItsSampleSkipped) {
  tracker->keepCaremaStable(15, 45, [] { return true; });
  play(upright, 5);
  proxy->take();
  // The reading holds a good sample beside the error; the error takes precedence and the sample
  // must not be counted.
  sensors->setReading({upright, platform::Error{"CMErrorDomain", 102, "Motion sensor failure 5d1e"}});
  advance(StitchMotion::updateInterval * 3);
  EXPECT_TRUE(proxy->take().empty());
  // 5 still samples before the error and 15 after it make 20; a count reset by the error would
  // stand at 15 and report no "stable".
  play(upright, 15);
  EXPECT_EQ(proxy->take().back(), "stable") << "updates go on, and the count went on from 5";

  const auto file = platform::Paths::shared().caches() / std::string(vantelle::Log::kFileName);
  std::string text;
  // The log writes on a queue of its own.
  EXPECT_TRUE(test_support::eventually([&] {
    text = platform::test::readText(file);
    // The message was given with spaces; the log drops them from the info, though the key
    // "Coremotion error" keeps its own.
    return text.find("Motionsensorfailure5d1e") != std::string::npos;
  }));
  EXPECT_NE(text.find("iOS-ERROR->"), std::string::npos);
  EXPECT_NE(text.find("Key:Coremotion error,\"Info:{Motionsensorfailure5d1e}\""), std::string::npos) << text;
}

}  // namespace
}  // namespace devices_test
