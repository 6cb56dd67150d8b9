#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/devices/MotionSource.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/Timer.h"

namespace platform {

// One client's access to the device's motion sensors: device-motion and gyroscope updates, each
// delivered every update interval as a task on the executor the client chooses, measured on that
// executor's clock (so a ManualExecutor replays motion in virtual time). Each delivery carries the
// source's reading at that moment. Every client owns its own manager; all read one source.
// Safe to call from any thread; handlers run on their executor, never under the manager's lock, and may
// stop their own updates.
class MotionManager {
 public:
  // Receives one device-motion update: the sample (none before the source has one) or an error.
  using DeviceMotionHandler =
      std::function<void(const std::optional<DeviceMotion>& motion, const std::optional<Error>& error)>;
  // Receives one gyroscope update: the sample (none before the source has one) or an error.
  using GyroHandler = std::function<void(const std::optional<GyroData>& data, const std::optional<Error>& error)>;

  // Seconds between updates until a client sets its own: 100 per second for both kinds.
  static constexpr double kDefaultUpdateInterval = 0.01;

  // A manager reading `source`, the device's unless given.
  explicit MotionManager(std::shared_ptr<MotionSource> source = motionSource());
  // Stops both kinds of updates.
  ~MotionManager();
  MotionManager(const MotionManager&) = delete;
  MotionManager& operator=(const MotionManager&) = delete;

  bool isDeviceMotionAvailable() const;
  bool isGyroAvailable() const;
  bool isMagnetometerAvailable() const;

  // Seconds between device-motion updates; a new value applies from the next start. A value that is
  // not positive and finite is refused with std::invalid_argument.
  double deviceMotionUpdateInterval() const;
  void setDeviceMotionUpdateInterval(double seconds);

  // Seconds between gyroscope updates, as above.
  double gyroUpdateInterval() const;
  void setGyroUpdateInterval(double seconds);

  // Delivers device-motion updates to `handler` on `queue`, the first one interval from now, until
  // stopped; replaces earlier device-motion updates of this manager. Nothing starts on a device
  // without device motion.
  void startDeviceMotionUpdates(std::shared_ptr<Executor> queue, DeviceMotionHandler handler);
  // No device-motion update starts after this returns.
  void stopDeviceMotionUpdates();
  // True while device-motion updates run.
  bool isDeviceMotionActive() const;

  // Delivers gyroscope updates, as startDeviceMotionUpdates does; nothing starts without a gyroscope.
  void startGyroUpdates(std::shared_ptr<Executor> queue, GyroHandler handler);
  void stopGyroUpdates();
  bool isGyroActive() const;

 private:
  // One kind of updates: the timer and the executor it runs on, which must outlive it.
  struct Updates {
    double interval = kDefaultUpdateInterval;  // seconds
    std::shared_ptr<Executor> queue;
    Timer timer;
  };

  // (Re)starts the updates of `updates`, delivering `deliver(reading)` on `queue`.
  void start(Updates MotionManager::*updates, std::shared_ptr<Executor> queue,
             std::function<void(const MotionReading&)> deliver);
  // Stops the updates of `updates`.
  void stop(Updates MotionManager::*updates);

  const std::shared_ptr<MotionSource> source_;
  mutable std::mutex mutex_;  // guards the two members below
  Updates deviceMotion_;
  Updates gyro_;
};

}  // namespace platform
