#include "platform/dispatch/Timer.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace platform {

struct Timer::State {
  State(Executor& on, Duration every, SteadyTime first, Task work)
      : executor(on), interval(every), nextFire(first), task(std::move(work)) {}

  Executor& executor;       // where firings run
  const Duration interval;  // zero for a one-shot timer
  SteadyTime nextFire;      // due time of the pending firing; only the firings touch it
  std::mutex mutex;         // guards task
  Task task;                // empty once the timer is stopped
};

Timer Timer::once(Executor& executor, Duration delay, Task task) {
  requireTask(task, "Timer::once");
  auto state = std::make_shared<State>(executor, Duration::zero(),
                                       executor.clock().now() + std::max(delay, Duration::zero()),
                                       std::move(task));
  schedule(state);
  return Timer(std::move(state));
}

Timer Timer::repeating(Executor& executor, Duration interval, Task task) {
  requireTask(task, "Timer::repeating");
  if (interval <= Duration::zero()) throw std::invalid_argument("Timer::repeating: the interval must be positive");
  auto state = std::make_shared<State>(executor, interval, executor.clock().now() + interval, std::move(task));
  schedule(state);
  return Timer(std::move(state));
}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    invalidate();
    state_ = std::move(other.state_);
  }
  return *this;
}

Timer::~Timer() { invalidate(); }

void Timer::invalidate() {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  Task dropped = std::exchange(state_->task, nullptr);
  lock.unlock();  // the captures are released outside the lock
}

bool Timer::isValid() const {
  if (!state_) return false;
  const std::lock_guard lock(state_->mutex);
  return static_cast<bool>(state_->task);
}

void Timer::schedule(const std::shared_ptr<State>& state) {
  state->executor.postAfter(state->nextFire - state->executor.clock().now(), [state] { fire(state); });
}

void Timer::fire(const std::shared_ptr<State>& state) {
  const bool repeats = state->interval > Duration::zero();
  Task run;
  {
    const std::lock_guard lock(state->mutex);
    if (!state->task) return;
    // A copy for a repeating timer, so that the task may stop its own timer while it runs.
    run = repeats ? state->task : std::exchange(state->task, nullptr);
  }
  run();
  if (!repeats) return;
  {
    const std::lock_guard lock(state->mutex);
    if (!state->task) return;
  }
  // Fixed rate: the next firing is the first one of the original schedule still ahead.
  const Duration late = std::max(state->executor.clock().now() - state->nextFire, Duration::zero());
  state->nextFire += (late / state->interval + 1) * state->interval;
  schedule(state);
}

}  // namespace platform
