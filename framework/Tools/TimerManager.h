#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Tools/TimerManagerDelegate.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/Timer.h"

namespace vantelle {

// The recording clock: counts the whole seconds of a flow recording on a one-second timer of the main
// executor, tells its delegate of each one and of reaching the maximum recording time. Main thread only.
class TimerManager : public std::enable_shared_from_this<TimerManager> {
 public:
  // A stopped clock whose maximum is `maxDuration` seconds (0 or less: no limit), ticking on the main
  // executor installed now.
  static std::shared_ptr<TimerManager> make(std::int64_t maxDuration);
  // Stops the clock.
  ~TimerManager() = default;
  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;

  // Sets who hears the ticks; held weakly.
  void setDelegate(std::weak_ptr<TimerManagerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Restarts the count from 0; the first tick comes one second later.
  void start();

  // Stops the ticks and sets the count to 0.
  void stop();

  // Seconds counted since the last start.
  std::int64_t seconds() const { return seconds_; }

 private:
  TimerManager(std::int64_t maxDuration, std::shared_ptr<platform::Executor> mainQueue);

  // One second more: the update, then the maximum check.
  void tick();

  std::weak_ptr<TimerManagerDelegate> delegate_;
  const std::shared_ptr<platform::Executor> mainQueue_;  // declared before timer_, which must go first
  platform::Timer timer_;
  std::int64_t seconds_ = 0;
  const std::int64_t maxDuration_;
};

// `seconds` as "%02d:%02d:%02d" of hours, minutes and seconds; hours are not wrapped ("100:00:00").
std::string formattedRecordingTime(std::int64_t seconds);

}  // namespace vantelle
