#pragma once

#include <chrono>
#include <optional>

namespace platform {

// The zone local dates are written in: either a fixed offset from UTC, or the process's
// own TZ rules (daylight saving included), which tests avoid so that no result depends
// on the machine.
class TimeZone {
 public:
  // UTC (GMT).
  static TimeZone utc() { return fixed(std::chrono::seconds{0}); }

  // A fixed offset east of UTC, e.g. +8 h for China Standard Time.
  static TimeZone fixed(std::chrono::seconds offsetFromUtc) { return TimeZone{offsetFromUtc}; }

  // The process's TZ rules, read through localtime_r at each instant.
  static TimeZone system() { return TimeZone{std::nullopt}; }

  // Offset from UTC in force at `time` (seconds since 1970); throws std::out_of_range when the
  // system rules cannot place the instant.
  std::chrono::seconds offsetAt(std::chrono::system_clock::time_point time) const;

  bool operator==(const TimeZone&) const = default;

 private:
  explicit TimeZone(std::optional<std::chrono::seconds> fixedOffset) : fixedOffset_(fixedOffset) {}

  std::optional<std::chrono::seconds> fixedOffset_;  // none: the system rules
};

}  // namespace platform
