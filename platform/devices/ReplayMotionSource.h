#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/devices/MotionSource.h"
#include "platform/devices/ReplayClock.h"

namespace platform {

// A motion.csv that cannot be read: the file, line and what is wrong.
class MotionCsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The samples of a motion.csv as the shelf simulator writes it: a header naming the 22 columns t_s,
// gravity_x..z, user_acceleration_x..z, rotation_rate_x..z, m11..m33, yaw, pitch, roll, then one
// sample per line, times not decreasing; each sample's timestamp is its t_s. Throws MotionCsvError,
// naming the file and line, for a missing file, another header, a line with another number of columns
// or a value that is not a finite number, a time beyond kLongestPlayableTime, times out of order, or
// no sample at all.
std::vector<DeviceMotion> readMotionCsv(const std::filesystem::path& file);

// Plays recorded samples: the sample with timestamp t belongs to the steady time origin + t (or to
// the walk's recording time t on a replay clock), and a read at any time gives the latest sample at or before it
// (none before the first; the last one after the end). A camera replay given the same origin on the
// same clock, or the same replay clock, stays in step with it. The device has the sensors
// `availability` names (all by default). Immutable, so safe to read from any thread.
class ReplayMotionSource final : public MotionSource {
 public:
  // Plays `samples` (timestamps playable (isPlayableTime) and not decreasing, at least one; else
  // std::invalid_argument) from `origin`.
  ReplayMotionSource(std::vector<DeviceMotion> samples, SteadyTime origin, MotionAvailability availability = {});

  // Plays `samples` at the walk's recording time on `clock` (not null; else std::invalid_argument).
  ReplayMotionSource(std::vector<DeviceMotion> samples, std::shared_ptr<const ReplayClock> clock,
                     MotionAvailability availability);

  MotionAvailability availability() const override { return availability_; }
  MotionReading read(SteadyTime time) const override;

 private:
  std::vector<DeviceMotion> samples_;  // in time order
  std::vector<Duration> offsets_;      // each sample's time after the origin
  SteadyTime origin_;
  std::shared_ptr<const ReplayClock> clock_;  // when set, times are read on it and origin_ is unused
  MotionAvailability availability_;
};

}  // namespace platform
