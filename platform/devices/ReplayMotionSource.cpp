/*
 * Turns a motion CSV into samples and answers which sample holds at a given time. readMotionCsv
 * accepts a file whole or throws at the first bad line; the source checks its samples again, since
 * they may come from elsewhere, and lays out their times as clock ticks in offsets_, index for
 * index with samples_. A read maps the time to recording time, through the replay clock's walk or
 * from a fixed origin, and searches those offsets.
 */
#include "platform/devices/ReplayMotionSource.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {
namespace {

// Compared with the file's first line as a whole; sampleFrom picks values by position, so a change
// of order here must be made there too.
constexpr std::string_view kHeader =
    "t_s,gravity_x,gravity_y,gravity_z,"
    "user_acceleration_x,user_acceleration_y,user_acceleration_z,"
    "rotation_rate_x,rotation_rate_y,rotation_rate_z,"
    "m11,m12,m13,m21,m22,m23,m31,m32,m33,yaw,pitch,roll";
constexpr std::size_t kColumns = 22;

std::string_view withoutCarriageReturn(std::string_view line) {
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// The 22 numbers of one line, or a description of what is wrong with it.
std::array<double, kColumns> parseLine(std::string_view line, const std::string& where) {
  std::array<double, kColumns> values{};
  std::size_t count = 0;
  std::size_t begin = 0;
  while (true) {
    // Without a further comma the field runs to the end of the line. A trailing comma thus opens
    // one more, empty field, which is refused.
    const std::size_t comma = std::min(line.find(',', begin), line.size());
    const std::string_view field = line.substr(begin, comma - begin);
    // Tested before the write, so an overlong line cannot run past the array.
    if (count == kColumns) throw MotionCsvError(where + ": more than 22 columns");
    double& value = values[count++];
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The whole field must be used up: an empty one, '1.5x' or one with a leading space fails, and
    // 'nan' and 'inf' parse but are not finite.
    if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) {
      throw MotionCsvError(where + ": '" + std::string(field) + "' is not a finite number");
    }
    if (comma == line.size()) break;
    begin = comma + 1;
  }
  if (count != kColumns) throw MotionCsvError(where + ": " + std::to_string(count) + " columns, 22 expected");
  return values;
}

DeviceMotion sampleFrom(const std::array<double, kColumns>& v) {
  DeviceMotion s;
  s.timestamp = v[0];
  s.gravity = {v[1], v[2], v[3]};
  s.userAcceleration = {v[4], v[5], v[6]};
  s.rotationRate = {v[7], v[8], v[9]};
  s.attitude.rotationMatrix = {v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18]};
  s.attitude.yaw = v[19];
  s.attitude.pitch = v[20];
  s.attitude.roll = v[21];
  return s;
}

}  // namespace

std::vector<DeviceMotion> readMotionCsv(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw MotionCsvError("cannot read '" + file.string() + "'");
  const std::string name = file.filename().string();
  std::string line;
  if (!std::getline(in, line) || withoutCarriageReturn(line) != kHeader) {
    throw MotionCsvError(name + " line 1: not the header of a motion.csv");
  }
  std::vector<DeviceMotion> samples;
  // Blank lines are skipped but still counted, so the number in a message matches the file.
  for (int number = 2; std::getline(in, line); ++number) {
    const std::string_view text = withoutCarriageReturn(line);
    if (text.empty()) continue;
    const std::string where = name + " line " + std::to_string(number);
    DeviceMotion sample = sampleFrom(parseLine(text, where));
    if (!isPlayableTime(sample.timestamp)) {
      throw MotionCsvError(where + ": t_s " + std::string(text.substr(0, text.find(','))) + " is beyond " +
                           std::to_string(std::llround(kLongestPlayableTime)) + " s");
    }
    // Equal times pass; a read at that time gets the later of the two samples.
    if (!samples.empty() && sample.timestamp < samples.back().timestamp) {
      throw MotionCsvError(where + ": t_s goes back in time");
    }
    samples.push_back(sample);
  }
  if (samples.empty()) throw MotionCsvError(name + ": no samples");
  return samples;
}

ReplayMotionSource::ReplayMotionSource(std::vector<DeviceMotion> samples, std::shared_ptr<const ReplayClock> clock,
                                       MotionAvailability availability)
    : ReplayMotionSource(std::move(samples), SteadyTime{}, availability) {
  // The other constructor has checked the samples by now. Its origin goes unused, as read prefers
  // the clock once it is set.
  if (!clock) throw std::invalid_argument("ReplayMotionSource: no replay clock");
  clock_ = std::move(clock);
}

ReplayMotionSource::ReplayMotionSource(std::vector<DeviceMotion> samples, SteadyTime origin,
                                       MotionAvailability availability)
    : samples_(std::move(samples)), origin_(origin), availability_(availability) {
  if (samples_.empty()) throw std::invalid_argument("ReplayMotionSource: no samples");
  offsets_.reserve(samples_.size());
  for (const DeviceMotion& s : samples_) {
    // Comes before the conversion to ticks, so an unplayable time is never converted.
    if (!isPlayableTime(s.timestamp)) throw std::invalid_argument("ReplayMotionSource: a sample time is not playable");
    // Whole clock ticks, so that a tick at exactly a sample's time reads that sample.
    const Duration offset = durationFromSeconds(s.timestamp);
    if (!offsets_.empty() && offset < offsets_.back()) {
      throw std::invalid_argument("ReplayMotionSource: sample times decrease");
    }
    offsets_.push_back(offset);
  }
}

MotionReading ReplayMotionSource::read(SteadyTime time) const {
  const Duration elapsed = clock_ ? clock_->walkAt(clock_->at(time)) : time - origin_;
  // Finds the first offset beyond the time; the sample before it holds. With offsets 0, 10 and 20
  // ms, 15 ms and exactly 10 ms both give the second sample, and times past 20 ms keep the last. A
  // time before the first offset gives an empty reading.
  const auto after = std::upper_bound(offsets_.begin(), offsets_.end(), elapsed);
  if (after == offsets_.begin()) return {};
  return {samples_[after - offsets_.begin() - 1], std::nullopt};
}

}  // namespace platform
