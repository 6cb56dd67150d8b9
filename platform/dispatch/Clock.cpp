#include "platform/dispatch/Clock.h"

#include <cmath>
#include <stdexcept>

namespace platform {

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

VirtualClock::VirtualClock(WallTime wallStart, TimeZone zone) : wallStart_(wallStart), zone_(zone) {}

SteadyTime VirtualClock::now() const { return SteadyTime{Duration{elapsed_.load()}}; }

WallTime VirtualClock::wallNow() const {
  return wallStart_ + std::chrono::duration_cast<WallTime::duration>(Duration{elapsed_.load()});
}

void VirtualClock::advance(Duration by) {
  if (by < Duration::zero()) throw std::invalid_argument("VirtualClock::advance: time cannot go backwards");
  elapsed_.fetch_add(by.count());
}

double secondsSince1970(WallTime time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

double secondsSinceReferenceDate(WallTime time) {
  constexpr double kReferenceDateSince1970 = 978307200;  // 2001-01-01T00:00:00Z
  return secondsSince1970(time) - kReferenceDateSince1970;
}

Duration durationFromSeconds(double seconds) {
  return std::chrono::round<Duration>(std::chrono::duration<double>(seconds));
}

bool isPlayableTime(double seconds) { return std::isfinite(seconds) && std::abs(seconds) <= kLongestPlayableTime; }

}  // namespace platform
