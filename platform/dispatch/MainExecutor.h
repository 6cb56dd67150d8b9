#pragma once

#include <memory>

#include "platform/dispatch/Executor.h"

namespace platform {

// The main queue: views, controllers, state-machine reductions and host callbacks run on
// it. The host installs it once at start-up (the Qt main-queue adapter in an application,
// a SerialQueue in headless use); tests install a ManualExecutor with ScopedMainExecutor.
//
// Without one installed there is no main thread: isMainThread() is false everywhere and
// mainExecutor() throws, so work meant for the main queue fails loudly at the call that
// posts it instead of running on some other thread or vanishing.

// The installed main executor; throws std::logic_error when none is installed.
std::shared_ptr<Executor> mainExecutor();

// Installs `executor` as the main executor (null removes it) and returns the previous one.
std::shared_ptr<Executor> installMainExecutor(std::shared_ptr<Executor> executor);

// True on the main executor's thread; false on every thread while none is installed.
bool isMainThread();

// Installs a main executor for its own lifetime and puts the previous one back at its end.
class ScopedMainExecutor {
 public:
  explicit ScopedMainExecutor(std::shared_ptr<Executor> executor)
      : previous_(installMainExecutor(std::move(executor))) {}
  ~ScopedMainExecutor() { installMainExecutor(std::move(previous_)); }
  ScopedMainExecutor(const ScopedMainExecutor&) = delete;
  ScopedMainExecutor& operator=(const ScopedMainExecutor&) = delete;

 private:
  std::shared_ptr<Executor> previous_;  // restored at the end of the scope
};

}  // namespace platform
