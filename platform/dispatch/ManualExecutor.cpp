#include "platform/dispatch/ManualExecutor.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace platform {

ManualExecutor::ManualExecutor(WallTime wallStart, TimeZone zone)
    : owner_(std::this_thread::get_id()), clock_(wallStart, zone) {}

void ManualExecutor::post(Task task) { postAfter(Duration::zero(), std::move(task)); }

void ManualExecutor::postAfter(Duration delay, Task task) {
  requireTask(task, "ManualExecutor::postAfter");
  const std::lock_guard lock(mutex_);
  queue_.push(clock_.now() + std::max(delay, Duration::zero()), std::move(task));
}

bool ManualExecutor::isCurrent() const { return std::this_thread::get_id() == owner_; }

std::size_t ManualExecutor::drain() {
  requireOwner("ManualExecutor::drain");
  return advance(Duration::zero());
}

std::size_t ManualExecutor::advance(Duration by) {
  requireOwner("ManualExecutor::advance");
  if (by < Duration::zero()) throw std::invalid_argument("ManualExecutor::advance: time cannot go backwards");
  const SteadyTime target = clock_.now() + by;
  std::size_t ran = 0;
  for (;;) {
    Task task;
    {
      const std::lock_guard lock(mutex_);
      if (queue_.empty() || queue_.nextDue() > target) break;
      // A task may have advanced the clock itself; time never goes back for the ones behind it.
      const SteadyTime due = queue_.nextDue();
      if (due > clock_.now()) clock_.advance(due - clock_.now());
      task = queue_.pop();
    }
    task();
    ++ran;
  }
  const std::lock_guard lock(mutex_);
  if (target > clock_.now()) clock_.advance(target - clock_.now());
  return ran;
}

std::size_t ManualExecutor::pendingCount() const {
  const std::lock_guard lock(mutex_);
  return queue_.size();
}

void ManualExecutor::requireOwner(const char* operation) const {
  if (!isCurrent()) throw std::logic_error(std::string(operation) + ": only the owning thread runs tasks");
}

}  // namespace platform
