#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Tools/MarvaneDelegate.h"
#include "foundation/TempFolder.h"

namespace devices_test {
namespace {

using platform::DeviceMotion;
using vantelle::MarvaneDelegate;

// The video screen's engine set-up: gravity or rotation values, a 360 x 640 preview, a 180 x 320 working size.
int initEngine(Marvane& engine, bool gravity) {
  return engine.init("", "", "", !gravity, gravity, 1000, 1000, 360, 640, 180, 320);
}

std::vector<float> engineValues(const DeviceMotion& sample, bool isGravity) {
  std::array<float, 9> buffer;
  const std::span<const float> values = MarvaneDelegate::engineValues(sample, isGravity, buffer);
  return {values.begin(), values.end()};
}

TEST(MarvaneDelegateTest, GravityIsNegatedAndTheRotationPassedRowByRow) {
  DeviceMotion sample;
  sample.gravity = {0, -1, 0};
  EXPECT_EQ(engineValues(sample, true), (std::vector<float>{0, 1, 0}));
  sample.gravity = {0.25, -0.5, 0.75};
  EXPECT_EQ(engineValues(sample, true), (std::vector<float>{-0.25, 0.5, -0.75}));
  EXPECT_EQ(engineValues(sample, false), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1})) << "the identity";
  sample.attitude.rotationMatrix = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(engineValues(sample, false), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(MarvaneDelegateTest, EngineTakesSamplesOnlyOnceInitialisedAndReadsThemUpright) {
  MarvaneDelegate feed;
  DeviceMotion upright;  // gravity (0, -1, 0)
  feed.mMarvane.free();
  EXPECT_FALSE(feed.updateSensor(upright, true)) << "refused before the engine's init";

  ASSERT_EQ(initEngine(feed.mMarvane, true), 0);
  EXPECT_TRUE(feed.updateSensor(upright, true));
  EXPECT_FALSE(feed.updateSensor(upright, false)) << "nine values for an engine set up for gravity";

  // The engine gates frames by the tilt it reads from the values: upright passes the gate (a blank frame
  // then has too few features, 101); the same phone upside down is refused as a large angle (100).
  platform::test::TempFolder task;
  ASSERT_EQ(feed.mMarvane.start(task.path().string() + "/", true), 0);
  const std::vector<std::uint8_t> blank(360 * 640 * 3 / 2, 0);
  EXPECT_EQ(feed.mMarvane.track(blank.data()), 101);
  DeviceMotion upsideDown;
  upsideDown.gravity = {0, 1, 0};
  ASSERT_TRUE(feed.updateSensor(upsideDown, true));
  EXPECT_EQ(feed.mMarvane.track(blank.data()), 100);
  feed.mMarvane.stop();

  ASSERT_EQ(initEngine(feed.mMarvane, false), 0);
  EXPECT_TRUE(feed.updateSensor(upright, false)) << "the identity in rotation mode";
  EXPECT_FALSE(feed.updateSensor(upright, true));
  feed.mMarvane.free();
}

}  // namespace
}  // namespace devices_test
