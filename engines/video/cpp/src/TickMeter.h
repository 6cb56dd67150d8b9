#pragma once

#include <cstdint>
#include <optional>

#include "TickSource.h"

namespace Retail {

// Accumulates the ticks between starts and stops of a TickSource.
class TickMeter {
 public:
  // Starts counting at the current tick; a running meter restarts there.
  void start(const TickSource& clock);
  // Adds the ticks since the start to the total and counts the stop; a stopped meter stays as it is.
  void stop(const TickSource& clock);
  // Stops the meter and forgets the total and the stop count.
  void clear();

  bool running() const { return mStart.has_value(); }
  // Accumulated milliseconds.
  double milliseconds(const TickSource& clock) const;
  int stopCount() const { return mStops; }

 private:
  std::optional<std::int64_t> mStart;  // tick of the running start; none while stopped
  std::int64_t mAccumulated = 0;       // ticks of the finished intervals
  int mStops = 0;                      // intervals finished since the last clear
};

}  // namespace Retail
