#include "AntiShakeTimer.h"

namespace Retail {

AntiShakeTimer::AntiShakeTimer(const StitchConfig& config) : mConfig(config) {}

void AntiShakeTimer::start(const TickSource& clock) {
  mMeter.start(clock);
}

void AntiShakeTimer::clear() {
  mMeter.clear();
}

double AntiShakeTimer::progress(const TickSource& clock) {
  if (!isRunning()) {
    return -1;
  }
  mMeter.stop(clock);
  mMeter.start(clock);
  return mMeter.milliseconds(clock) / mConfig.holdStillMs;
}

}  // namespace Retail
