#pragma once

#include <cstdint>

namespace vantelle {

// Hears the stitching watch; implemented by the flow capture's orchestrator. Called on the main thread.
// Despite the parameter names, both values are elapsed milliseconds.
class DelayedTaskManagerDelegate {
 public:
  virtual ~DelayedTaskManagerDelegate() = default;

  // The long-wait mark passed; the watch goes on.
  virtual void delayedTaskDidReachLongWait(std::int64_t elapsedSeconds) = 0;

  // The maximum wait passed; the watch has ended.
  virtual void delayedTaskDidTimeout(std::int64_t elapsedSeconds) = 0;
};

}  // namespace vantelle
