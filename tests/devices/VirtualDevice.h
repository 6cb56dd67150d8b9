#pragma once

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "platform/devices/ScriptedMotionSource.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"

namespace devices_test {

// `seconds` as a clock duration.
inline platform::Duration after(double seconds) { return platform::durationFromSeconds(seconds); }

// The main queue is a ManualExecutor stepped through virtual time, and the device's motion sensors a
// scripted source.
class VirtualDeviceTest : public ::testing::Test {
 protected:
  // Steps virtual time forward by `seconds`, running what falls due.
  void advance(double seconds) { main->advance(after(seconds)); }

  // Seconds of virtual time since the test began.
  double now() const { return std::chrono::duration<double>(main->clock().now().time_since_epoch()).count(); }

  std::shared_ptr<platform::ManualExecutor> main = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope{main};
  std::shared_ptr<platform::ScriptedMotionSource> sensors = std::make_shared<platform::ScriptedMotionSource>();
  platform::ScopedMotionSource sensorsScope{sensors};
};

// A phone held still with gravity `g`.
inline platform::DeviceMotion heldWithGravity(platform::MotionVector g) {
  platform::DeviceMotion motion;
  motion.gravity = g;
  return motion;
}

}  // namespace devices_test
