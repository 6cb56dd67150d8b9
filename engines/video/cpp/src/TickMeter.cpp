#include "TickMeter.h"

namespace Retail {

void TickMeter::start(const TickSource& clock) { mStart = clock.ticks(); }

void TickMeter::stop(const TickSource& clock) {
  if (!mStart) {
    return;
  }
  mAccumulated += clock.ticks() - *mStart;
  ++mStops;
  mStart.reset();
}

void TickMeter::clear() {
  mStart.reset();
  mAccumulated = 0;
  mStops = 0;
}

double TickMeter::milliseconds(const TickSource& clock) const {
  return static_cast<double>(mAccumulated) / clock.ticksPerSecond() * 1000;
}

}  // namespace Retail
