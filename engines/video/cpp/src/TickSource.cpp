#include "TickSource.h"

#include <cmath>

#include <opencv2/core/utility.hpp>

namespace Retail {

std::int64_t SteadyTickSource::ticks() const { return cv::getTickCount(); }

double SteadyTickSource::ticksPerSecond() const { return cv::getTickFrequency(); }

void ManualTickSource::setSeconds(double seconds) {
  mTicks.store(std::llround(seconds * kTicksPerSecond), std::memory_order_relaxed);
}

void ManualTickSource::advanceMs(double ms) {
  mTicks.fetch_add(std::llround(ms * kTicksPerSecond / 1000), std::memory_order_relaxed);
}

}  // namespace Retail
