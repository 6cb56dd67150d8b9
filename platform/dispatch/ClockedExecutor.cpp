#include "platform/dispatch/ClockedExecutor.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace platform {
namespace {

// The shortest wait between looks at a clock that stands short of a due time.
constexpr Duration kLookAgain = std::chrono::milliseconds(10);

// On the runner: runs `task` once `clock` has reached `due`, looking again meanwhile. The clock runs
// no faster than the runner's (but for a catch-up of a moment), so a wait of what is left is no
// later than the due time.
void runWhenDue(const std::weak_ptr<Executor>& runner, const std::shared_ptr<const Clock>& clock, SteadyTime due,
                Task task) {
  const Duration left = due - clock->now();
  if (left <= Duration::zero()) {
    task();
    return;
  }
  const auto executor = runner.lock();
  if (!executor) return;  // the runner is going: so is what waits on it
  executor->postAfter(std::max(left, kLookAgain), [runner, clock, due, task = std::move(task)]() mutable {
    runWhenDue(runner, clock, due, std::move(task));
  });
}

}  // namespace

ClockedExecutor::ClockedExecutor(std::shared_ptr<Executor> runner, std::shared_ptr<const Clock> clock)
    : runner_(std::move(runner)), clock_(std::move(clock)) {}

void ClockedExecutor::post(Task task) {
  requireTask(task, "ClockedExecutor::post");
  runner_->post(std::move(task));
}

void ClockedExecutor::postAfter(Duration delay, Task task) {
  requireTask(task, "ClockedExecutor::postAfter");
  if (delay <= Duration::zero()) {
    runner_->post(std::move(task));
    return;
  }
  // A pending task holds the runner weakly: the runner's own queue must not keep it alive.
  runner_->postAfter(delay, [runner = std::weak_ptr(runner_), clock = clock_, due = clock_->now() + delay,
                             task = std::move(task)]() mutable { runWhenDue(runner, clock, due, std::move(task)); });
}

}  // namespace platform
