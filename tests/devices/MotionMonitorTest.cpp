/*
 * Feeds tilts and turning speeds to a motion monitor in virtual time and checks the warnings it
 * reports. A monitor gets its callback from startMonitoring and begins to sample at
 * resumeMonitoring; after that, device-motion samples are judged by tilt and gyroscope ticks by
 * speed. Each test plays a motion for one sample period, then takes the collected reports and
 * compares them. Two pieces of state in the monitor shape the results: a mark that an exceeded
 * warning was given, which lasts until a reset, and the time of that warning, which the reset
 * leaves alone.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tools/MotionMonitor.h"
#include "Utils/LocalizationHelper.h"
#include "VirtualDevice.h"

namespace devices_test {
namespace {

using vantelle::MotionMonitor;
using Warning = MotionMonitor::MotionWarningType;
using Warnings = std::vector<Warning>;

// The limits the flow capture gives the monitor for the host's allowPitch, allowRoll and allowVelocity.
MotionMonitor::Config flowConfig(double allowPitch = 45, double allowRoll = 45, double allowVelocity = 0) {
  // After the three limits come the sample interval of 0.2 s, the 2 s between exceeded warnings,
  // and the angles where hints begin: with a limit of 45 degrees, 0.7 * 45 = 31.5.
  return {allowPitch, allowRoll, allowVelocity, 0.2, 2.0, 0.7 * allowPitch, 0.7 * allowRoll};
}

// A still phone tilted by `pitch` and `roll` degrees.
platform::DeviceMotion tilted(double pitch, double roll) {
  // Roll goes into x and pitch into z, each as a sine, and y is negative for an upright phone. A
  // pitch of 30 with no roll gives (0, -0.866, 0.5).
  const double x = std::sin(roll * std::numbers::pi / 180), z = std::sin(pitch * std::numbers::pi / 180);
  return heldWithGravity({x, -std::sqrt(1 - x * x - z * z), z});
}

class MotionMonitorTest : public VirtualDeviceTest {
 protected:
  // A monitor of `config` whose reports go to `warnings`, sampling.
  std::shared_ptr<MotionMonitor> monitoring(MotionMonitor::Config config = flowConfig()) {
    // Both calls are needed: the first only sets the callback, the second starts the sampling. The
    // callback writes to the fixture's list, so monitors that are alive together would mix their
    // reports.
    auto monitor = MotionMonitor::make(config);
    monitor->startMonitoring([this](const Warning& w) { warnings.push_back(w); });
    monitor->resumeMonitoring();
    return monitor;
  }

  // Plays `motion` for one device-motion sample (0.2 s) and returns the reports.
  Warnings sample(const platform::DeviceMotion& motion) {
    sensors->setMotion(motion);
    advance(0.2);
    // Hands over the reports and leaves the list empty, so each call returns only what came during
    // its own 0.2 s.
    return std::exchange(warnings, {});
  }

  Warnings warnings;
};

TEST_F(MotionMonitorTest, HintsAt70PercentExceededPastTheLimitNormalWithinBoth) {
  const double hint = 0.7 * 45, limit = 45;
  struct Case {
    double pitch, roll;
    Warnings expected;
  };
  // The limits themselves still count as within: 31.5 is normal and 31.6 a hint. Angles are judged
  // by size, so a roll of -31.6 reports 31.6. Pitch and roll are judged separately, pitch first,
  // which is why one sample can give two reports; normal comes only when neither has anything to
  // say.
  const Case cases[] = {
      {31.5, 0, {Warning::normal()}},
      {0, 31.5, {Warning::normal()}},
      {31.6, 0, {Warning::pitchHint(31.6, hint)}},
      {0, -31.6, {Warning::rollHint(31.6, hint)}},
      {-40, 40, {Warning::pitchHint(40, hint), Warning::rollHint(40, hint)}},
      {44.999, 0, {Warning::pitchHint(44.999, hint)}},
      {45.1, 0, {Warning::pitchExceeded(45.1, limit)}},
      {0, 45.1, {Warning::rollExceeded(45.1, limit)}},
      {45.1, 40, {Warning::pitchExceeded(45.1, limit), Warning::rollHint(40, hint)}},
      {40, 45.1, {Warning::pitchHint(40, hint), Warning::rollExceeded(45.1, limit)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " roll " << c.roll);
    auto monitor = monitoring();  // a fresh one each: one exceeded warning per monitor
    const Warnings got = sample(tilted(c.pitch, c.roll));
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.expected[i].kind);
      // The angle has been through a sine and back, so it is compared with a tolerance; the limit
      // is passed on unchanged and must match exactly.
      EXPECT_NEAR(got[i].value, c.expected[i].value, 1e-9);
      EXPECT_EQ(got[i].limit, c.expected[i].limit);
    }
  }
}

TEST_F(MotionMonitorTest, GravityJustPastOneIsATiltNotANumberThatPassesEverything) {
  auto monitor = monitoring();
  // The z value is the next double above 1, where an arcsine gives NaN. NaN is not greater than
  // any limit, so without clamping a phone lying flat would be reported as normal; clamped, it
  // reads 90 degrees.
  const Warnings got = sample(heldWithGravity({0, -1e-9, 1.0000000000000002}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, Warning::Case::pitchExceeded);
  EXPECT_NEAR(got[0].value, 90, 1e-9);
}

TEST_F(MotionMonitorTest, OneExceededWarningUntilResetAndTwoSecondsApart) {
  auto monitor = monitoring();
  std::vector<double> times;  // of the exceeded warnings
  auto play = [&](double pitch, double roll, int samples) {
    Warnings all;
    for (int i = 0; i < samples; ++i) {
      for (const Warning& w : sample(tilted(pitch, roll))) {
        all.push_back(w);
        if (w.isExceeded()) times.push_back(now());
      }
    }
    return all;
  };
  const Warnings first = play(50, 50, 1);
  ASSERT_EQ(first.size(), 1u) << "the roll warning of the same sample is dropped";
  EXPECT_EQ(first[0].kind, Warning::Case::pitchExceeded);
  EXPECT_TRUE(play(50, 50, 30).empty()) << "none without a reset, however late";
  EXPECT_EQ(play(40, 0, 1).size(), 1u) << "hints go on";
  EXPECT_EQ(play(0, 0, 1).size(), 1u) << "and normal";

  monitor->resetWarningState();
  times.clear();
  // The samples so far are 1 + 30 + 1 + 1 = 33, which end at 6.6 s, so this one falls at 6.8.
  play(50, 0, 1);
  EXPECT_EQ(times, std::vector<double>{6.8}) << "long after the first: at once";
  monitor->resetWarningState();
  // Ten samples run from 7.0 to 8.8 s. The first nine fall within 2 s of the warning at 6.8 and
  // are held back; the tenth is exactly 2 s after it and is reported.
  play(0, 50, 10);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[1], 8.8) << "after a reset, the cooldown still counts from the last one, inclusively";
}

TEST_F(MotionMonitorTest, TurningSpeedIsCheckedOnlyWithAPositiveLimit) {
  platform::DeviceMotion turning = tilted(0, 0);
  // The speed is the length of the rate vector: the root of 0.75 * 0.75 + 1 * 1 is 1.25.
  turning.rotationRate = {0.75, -1, 0};  // 1.25 rad/s
  for (double limit : {0.0, -1.0}) {
    auto monitor = monitoring(flowConfig(45, 45, limit));
    const Warnings got = sample(turning);
    EXPECT_EQ(got, Warnings(1, Warning::normal())) << limit;
  }
  auto monitor = monitoring(flowConfig(45, 45, 1.25));
  EXPECT_EQ(sample(turning), Warnings(1, Warning::normal())) << "a rate equal to the limit is not past it";
  monitor = monitoring(flowConfig(45, 45, 1.2));
  sensors->setMotion(turning);
  advance(0.01);
  ASSERT_EQ(warnings.size(), 1u) << "on the gyroscope's own tick, before the next device-motion sample";
  EXPECT_EQ(warnings[0].kind, Warning::Case::tooFast);
  EXPECT_EQ(warnings[0], Warning::tooFast(1.25, 1.2));
}

TEST_F(MotionMonitorTest, PauseResumeAndStop) {
  // The small speed limit of 0.1 switches the gyroscope check on, so the test can see both kinds
  // of update stop and restart.
  auto monitor = MotionMonitor::make(flowConfig(45, 45, 0.1));
  monitor->startMonitoring([this](const Warning& w) { warnings.push_back(w); });
  EXPECT_FALSE(monitor->isCurrentlyMonitoring());
  EXPECT_TRUE(sample(tilted(0, 0)).empty()) << "sampling starts with resume";

  monitor->pauseMonitoring();
  EXPECT_FALSE(monitor->isCurrentlyPaused()) << "pausing a monitor that does not monitor does nothing";
  monitor->resumeMonitoring();
  EXPECT_TRUE(monitor->isCurrentlyMonitoring());
  EXPECT_EQ(sample(tilted(0, 0)).size(), 1u);
  monitor->pauseMonitoring();
  EXPECT_TRUE(monitor->isCurrentlyPaused());
  EXPECT_FALSE(monitor->isCurrentlyMonitoring());
  monitor->pauseMonitoring();
  EXPECT_TRUE(monitor->isCurrentlyPaused());
  platform::DeviceMotion turning = tilted(0, 0);
  turning.rotationRate = {0.5, 0, 0};
  EXPECT_TRUE(sample(turning).empty()) << "neither kind of update while paused";
  monitor->resumeMonitoring();
  EXPECT_FALSE(monitor->isCurrentlyPaused());
  const Warnings resumed = sample(turning);
  // One sample period holds one device-motion sample and so one normal report; a gyroscope tick
  // comes earlier, which puts tooFast at the front.
  EXPECT_EQ(std::count(resumed.begin(), resumed.end(), Warning::normal()), 1);
  EXPECT_EQ(resumed.front().kind, Warning::Case::tooFast) << "both updates restarted";

  monitor->stopMonitoring();
  EXPECT_FALSE(monitor->isCurrentlyPaused());
  EXPECT_FALSE(monitor->isCurrentlyMonitoring());
  EXPECT_TRUE(sample(turning).empty());
}

TEST_F(MotionMonitorTest, WithoutDeviceMotionItMonitorsButNeverSamples) {
  sensors->setAvailability({.deviceMotion = false, .gyro = true, .magnetometer = true});
  auto monitor = MotionMonitor::make(flowConfig(45, 45, 0.1));
  monitor->startMonitoring([this](const Warning& w) { warnings.push_back(w); });
  monitor->resumeMonitoring();
  EXPECT_TRUE(monitor->isCurrentlyMonitoring());
  // A pitch of 60 is past the limit of 45 and a rate of 3 past 0.1, so either check would report
  // if it ran.
  platform::DeviceMotion turning = tilted(60, 0);
  turning.rotationRate = {3, 0, 0};
  EXPECT_TRUE(sample(turning).empty()) << "the gyroscope check does not run either";
}

TEST_F(MotionMonitorTest, NothingWithoutACallbackOrOnceTheMonitorIsGone) {
  auto monitor = monitoring();
  // An empty callback drops the reports but does not end the sampling: once a callback is set
  // again, reports come back without another resume.
  monitor->startMonitoring({});
  EXPECT_TRUE(sample(tilted(0, 0)).empty());
  monitor->startMonitoring([this](const Warning& w) { warnings.push_back(w); });
  EXPECT_EQ(sample(tilted(0, 0)).size(), 1u);
  monitor.reset();
  EXPECT_TRUE(sample(tilted(0, 0)).empty());
}

TEST(MotionWarningTypeTest, MessagesAreLocalizedByKey) {
  using Case = Warning::Case;
  // Both tilt warnings share one message, while the two hints have a message each. Normal has an
  // empty key, and its message is empty too.
  const std::pair<Warning, const char*> keys[] = {
      {Warning::pitchExceeded(50, 45), "flow_stitching_failed_angle"},
      {Warning::rollExceeded(50, 45), "flow_stitching_failed_angle"},
      {Warning::tooFast(2, 1), "flow_stitching_failed_overspeed"},
      {Warning::pitchHint(40, 31.5), "flow_stitching_vertical_steep_tips"},
      {Warning::rollHint(40, 31.5), "flow_stitching_horizonal_steep_tips"},
      {Warning::normal(), ""},
  };
  for (const auto& [warning, key] : keys) EXPECT_EQ(warning.messageKey(), key);
  // The language is held by a shared object, so it is set here before the English text is
  // compared.
  vantelle::LocalizationHelper::shared().setLanguage(vantelle::CameraSDKLanguage::English);
  EXPECT_EQ(Warning::tooFast(2, 1).message(), "The phone was moved too fast.");
  EXPECT_EQ(Warning::normal().message(), "");
  EXPECT_EQ(Warning{}.kind, Case::normal);
}

}  // namespace
}  // namespace devices_test
