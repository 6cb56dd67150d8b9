#pragma once

#include <cstdint>
#include <string>

namespace vantelle {

// Hears the recording clock; implemented by the flow capture's orchestrator. Called on the main thread.
class TimerManagerDelegate {
 public:
  virtual ~TimerManagerDelegate() = default;

  // One more whole second was counted: `seconds` since the start, written as "HH:MM:SS".
  virtual void timerDidUpdate(std::int64_t seconds, const std::string& formattedTime) = 0;

  // The count has reached the maximum recording time (on this tick and, while running, every later one).
  virtual void timerDidReachMaxDuration() = 0;
};

}  // namespace vantelle
