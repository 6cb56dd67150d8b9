#pragma once

#include <cstdint>

namespace platform {

// A point on a media timeline, as the phone's media time: value / timescale seconds.
struct MediaTime {
  std::int64_t value = 0;      // in units of 1/timescale seconds
  std::int32_t timescale = 0;  // units per second; 0 marks an invalid time

  // True for a time that can be used (a positive timescale).
  bool isValid() const { return timescale > 0; }

  friend bool operator==(const MediaTime&, const MediaTime&) = default;
};

}  // namespace platform
