#pragma once

#include <memory>

#include "platform/dispatch/Executor.h"

namespace platform {

// A one-shot or repeating timer whose firings run as tasks on an executor, measured on that
// executor's clock (so a ManualExecutor drives it in virtual time). A repeating timer keeps
// a fixed rate: the n-th firing is due at start + n·interval, and firings missed while the
// executor was busy are skipped rather than run in a burst. The Timer object owns the timer:
// destroying it, or assigning another to it, invalidates it. The executor must outlive it.
class Timer {
 public:
  // No timer; isValid() is false.
  Timer() = default;

  // Runs `task` once, `delay` from now.
  static Timer once(Executor& executor, Duration delay, Task task);

  // Runs `task` every `interval` from now; a non-positive interval is refused with
  // std::invalid_argument.
  static Timer repeating(Executor& executor, Duration interval, Task task);

  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  ~Timer();

  // Stops the timer: no firing starts after this returns (a firing already running on
  // another thread finishes), and the task's captures are released. Safe from any thread,
  // from the timer's own task, and on a timer that is already stopped.
  void invalidate();

  // True until the timer is invalidated or, for a one-shot timer, until it fires.
  bool isValid() const;

 private:
  struct State;
  explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static void schedule(const std::shared_ptr<State>& state);
  static void fire(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;  // shared with the pending firing
};

}  // namespace platform
