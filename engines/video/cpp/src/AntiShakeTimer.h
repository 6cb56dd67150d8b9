#pragma once

#include "StitchConfig.h"
#include "TickMeter.h"
#include "TickSource.h"

namespace Retail {

// Measures how long the device has been held still at a shot target.
class AntiShakeTimer {
 public:
  explicit AntiShakeTimer(const StitchConfig& config);

  // Starts timing from now.
  void start(const TickSource& clock);
  // Stops timing and forgets the time held.
  void clear();
  bool isRunning() const { return mMeter.running(); }
  // Time held until now divided by holdStillMs; -1 when not running.
  double progress(const TickSource& clock);

 private:
  const StitchConfig& mConfig;
  TickMeter mMeter;  // running exactly while the timer is
};

}  // namespace Retail
