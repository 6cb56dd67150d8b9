#include "platform/devices/MotionManager.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {
namespace {

void requireHandler(bool present, const char* operation) {
  if (!present) throw std::invalid_argument(std::string(operation) + ": no handler");
}

double checkedInterval(double seconds) {
  if (!(std::isfinite(seconds) && seconds > 0)) {
    throw std::invalid_argument("MotionManager: an update interval must be positive and finite");
  }
  return seconds;
}

}  // namespace

MotionManager::MotionManager(std::shared_ptr<MotionSource> source) : source_(std::move(source)) {
  if (!source_) throw std::invalid_argument("MotionManager: no motion source");
}

MotionManager::~MotionManager() {
  stopDeviceMotionUpdates();
  stopGyroUpdates();
}

bool MotionManager::isDeviceMotionAvailable() const { return source_->availability().deviceMotion; }
bool MotionManager::isGyroAvailable() const { return source_->availability().gyro; }
bool MotionManager::isMagnetometerAvailable() const { return source_->availability().magnetometer; }

double MotionManager::deviceMotionUpdateInterval() const {
  const std::lock_guard lock(mutex_);
  return deviceMotion_.interval;
}

void MotionManager::setDeviceMotionUpdateInterval(double seconds) {
  const std::lock_guard lock(mutex_);
  deviceMotion_.interval = checkedInterval(seconds);
}

double MotionManager::gyroUpdateInterval() const {
  const std::lock_guard lock(mutex_);
  return gyro_.interval;
}

void MotionManager::setGyroUpdateInterval(double seconds) {
  const std::lock_guard lock(mutex_);
  gyro_.interval = checkedInterval(seconds);
}

void MotionManager::start(Updates MotionManager::*updates, std::shared_ptr<Executor> queue,
                          std::function<void(const MotionReading&)> deliver) {
  if (!queue) throw std::invalid_argument("MotionManager: no queue to deliver updates on");
  // The clock belongs to the executor the task runs on, so it exists whenever the task runs.
  const Clock* clock = &queue->clock();
  Task tick = [source = source_, clock, deliver = std::move(deliver)] { deliver(source->read(clock->now())); };
  Updates replaced;  // released after the lock: its handler's captures may reach back into this manager
  const std::lock_guard lock(mutex_);
  Updates& current = this->*updates;
  const Duration interval = durationFromSeconds(current.interval);
  replaced.timer = std::move(current.timer);
  replaced.queue = std::exchange(current.queue, queue);
  current.timer = Timer::repeating(*queue, interval, std::move(tick));
}

void MotionManager::stop(Updates MotionManager::*updates) {
  Updates stopped;  // released after the lock, as in start
  const std::lock_guard lock(mutex_);
  stopped.timer = std::move((this->*updates).timer);
}

void MotionManager::startDeviceMotionUpdates(std::shared_ptr<Executor> queue, DeviceMotionHandler handler) {
  requireHandler(static_cast<bool>(handler), "MotionManager::startDeviceMotionUpdates");
  if (!isDeviceMotionAvailable()) return;
  start(&MotionManager::deviceMotion_, std::move(queue),
        [handler = std::move(handler)](const MotionReading& reading) { handler(reading.motion, reading.error); });
}

void MotionManager::stopDeviceMotionUpdates() { stop(&MotionManager::deviceMotion_); }

bool MotionManager::isDeviceMotionActive() const {
  const std::lock_guard lock(mutex_);
  return deviceMotion_.timer.isValid();
}

void MotionManager::startGyroUpdates(std::shared_ptr<Executor> queue, GyroHandler handler) {
  requireHandler(static_cast<bool>(handler), "MotionManager::startGyroUpdates");
  if (!isGyroAvailable()) return;
  start(&MotionManager::gyro_, std::move(queue), [handler = std::move(handler)](const MotionReading& reading) {
    std::optional<GyroData> data;
    if (reading.motion) data = GyroData{reading.motion->timestamp, reading.motion->rotationRate};
    handler(data, reading.error);
  });
}

void MotionManager::stopGyroUpdates() { stop(&MotionManager::gyro_); }

bool MotionManager::isGyroActive() const {
  const std::lock_guard lock(mutex_);
  return gyro_.timer.isValid();
}

}  // namespace platform
