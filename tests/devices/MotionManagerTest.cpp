/*
 * Runs a motion manager on a scripted sensor source in virtual time and checks when it delivers
 * and what. A test sets a reading, starts updates with a queue and a handler, and advances the
 * clock; the handler is then called once per interval with the reading of that moment. Device
 * motion and gyroscope updates can run side by side, each with its own interval and handler.
 * Counting the recorded calls shows the effect of intervals, stops, restarts and absent sensors.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "VirtualDevice.h"
#include "platform/devices/MotionManager.h"

namespace devices_test {
namespace {

using platform::DeviceMotion;
using platform::Error;
using platform::GyroData;
using platform::MotionAvailability;
using platform::MotionManager;

// One handler call with the time it came; motion and error are kept as handed over, so a test can
// tell a reading from a failure.
struct Delivery {
  double at;                         // virtual seconds
  std::optional<DeviceMotion> motion;
  std::optional<Error> error;
};

class MotionManagerTest : public VirtualDeviceTest {
 protected:
  void startRecording(MotionManager& manager) {
    manager.startDeviceMotionUpdates(
        main, [this](const std::optional<DeviceMotion>& m, const std::optional<Error>& e) {
          deliveries.push_back({now(), m, e});
        });
  }

  std::vector<Delivery> deliveries;
};

TEST_F(MotionManagerTest, DeliversTheLatestReadingEveryIntervalOnItsQueue) {
  MotionManager manager;
  EXPECT_EQ(manager.deviceMotionUpdateInterval(), MotionManager::kDefaultUpdateInterval);
  EXPECT_EQ(manager.gyroUpdateInterval(), MotionManager::kDefaultUpdateInterval);
  manager.setDeviceMotionUpdateInterval(0.03);
  startRecording(manager);
  EXPECT_TRUE(manager.isDeviceMotionActive());

  advance(0.03);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_FALSE(deliveries[0].motion) << "no sample before the source has one";
  DeviceMotion tilted = heldWithGravity({0.1, -0.9, 0.2});
  tilted.rotationRate = {0.5, 0, 0};
  sensors->setMotion(tilted);
  // Nine more intervals of 0.03 s make 0.3 s in all, hence ten deliveries, the last one at 0.3.
  advance(0.27);
  ASSERT_EQ(deliveries.size(), 10u);
  EXPECT_NEAR(deliveries.back().at, 0.3, 1e-12);
  EXPECT_EQ(deliveries.back().motion, tilted);
  sensors->setReading({std::nullopt, Error{"CMErrorDomain", 104, "Device motion is unavailable"}});
  advance(0.03);
  EXPECT_FALSE(deliveries.back().motion);
  EXPECT_EQ(deliveries.back().error->code, 104);

  std::vector<GyroData> gyro;
  manager.startGyroUpdates(main, [&gyro](const std::optional<GyroData>& d, const std::optional<Error>&) {
    if (d) gyro.push_back(*d);
  });
  // Takes the place of the error reading set above, because the gyroscope handler keeps only the
  // calls that carry data.
  sensors->setMotion(tilted);
  advance(0.1);
  EXPECT_EQ(gyro.size(), 10u) << "the gyroscope at its default interval of 0.01 s";
  EXPECT_EQ(gyro.back().rotationRate, tilted.rotationRate);
}

TEST_F(MotionManagerTest, StopsWhenAskedFromItsOwnHandlerAndWhenDestroyed) {
  MotionManager manager;
  manager.startDeviceMotionUpdates(main, [&](const std::optional<DeviceMotion>&, const std::optional<Error>&) {
    deliveries.push_back({now(), {}, {}});
    manager.stopDeviceMotionUpdates();
  });
  // One second has room for 100 ticks of 0.01 s, so a single delivery shows that a stop made
  // inside the handler takes hold before the next tick.
  advance(1);
  EXPECT_EQ(deliveries.size(), 1u);
  EXPECT_FALSE(manager.isDeviceMotionActive());

  deliveries.clear();
  {
    MotionManager other;
    startRecording(other);
    other.startGyroUpdates(main, [this](const std::optional<GyroData>&, const std::optional<Error>&) {
      deliveries.push_back({now(), {}, {}});
    });
    // Five ticks of 0.01 s for each of the two kinds of update give the ten deliveries counted
    // below. The end of the scope then destroys the manager while both are still running.
    advance(0.05);
  }
  const std::size_t before = deliveries.size();
  EXPECT_EQ(before, 10u);
  advance(1);
  EXPECT_EQ(deliveries.size(), before);
}

TEST_F(MotionManagerTest, RestartingReplacesTheHandlerAndUsesTheNewInterval) {
  MotionManager manager;
  int first = 0;
  manager.startDeviceMotionUpdates(main, [&first](const auto&, const auto&) { ++first; });
  manager.setDeviceMotionUpdateInterval(0.2);
  advance(0.05);
  EXPECT_EQ(first, 5) << "a new interval waits for the next start";
  startRecording(manager);
  // At the new 0.2 s, one second gives five deliveries; the old 0.01 s would have given 100.
  advance(1);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(deliveries.size(), 5u);
}

TEST_F(MotionManagerTest, SensorsTheDeviceLacksNeverStart) {
  sensors->setAvailability({.deviceMotion = false, .gyro = true, .magnetometer = false});
  MotionManager manager;
  EXPECT_FALSE(manager.isDeviceMotionAvailable());
  EXPECT_TRUE(manager.isGyroAvailable());
  EXPECT_FALSE(manager.isMagnetometerAvailable());
  startRecording(manager);
  EXPECT_FALSE(manager.isDeviceMotionActive());
  advance(1);
  EXPECT_TRUE(deliveries.empty());

  platform::ScopedMotionSource none(nullptr);
  EXPECT_EQ(platform::motionSource()->availability(), MotionAvailability::none())
      << "without an installed source the device has no motion sensors";
}

TEST_F(MotionManagerTest, RefusesBadRequestsAtTheCall) {
  MotionManager manager;
  // Infinity is greater than zero and NaN compares false with every number, so a check for zero or
  // less would refuse neither; both need a check of their own.
  for (double interval : {0.0, -0.01, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_THROW(manager.setDeviceMotionUpdateInterval(interval), std::invalid_argument) << interval;
    EXPECT_THROW(manager.setGyroUpdateInterval(interval), std::invalid_argument) << interval;
  }
  EXPECT_THROW(manager.startDeviceMotionUpdates(main, {}), std::invalid_argument);
  EXPECT_THROW(manager.startGyroUpdates(nullptr, [](const auto&, const auto&) {}), std::invalid_argument);
  EXPECT_THROW(MotionManager(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace devices_test
