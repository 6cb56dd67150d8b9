#pragma once

#include <mutex>
#include <thread>

#include "platform/dispatch/Executor.h"
#include "platform/dispatch/TaskQueue.h"

namespace platform {

// An executor for tests: nothing runs until the owning thread (the one that created it)
// drains it or advances its virtual clock, so every wait, time-out and cooldown plays out
// deterministically and instantly. Posting is allowed from any thread; tasks run on the
// owner. A task that throws leaves the executor at that task's time, with the rest pending,
// and the exception reaches the caller of drain or advance. Pending tasks are discarded
// when the executor is destroyed.
class ManualExecutor final : public Executor {
 public:
  // Virtual steady time starts at zero and wall time at `wallStart`; dates are local to `zone`.
  explicit ManualExecutor(WallTime wallStart = WallTime{}, TimeZone zone = TimeZone::utc());

  void post(Task task) override;
  void postAfter(Duration delay, Task task) override;

  // True on the owning thread, inside and outside a drain.
  bool isCurrent() const override;

  // The virtual clock, moved only by drain and advance.
  const Clock& clock() const override { return clock_; }

  // Runs every task due now, including tasks those tasks post for now; returns how many ran.
  // Owning thread only (std::logic_error otherwise).
  std::size_t drain();

  // Steps virtual time forward by `by`, stopping at each due time in order to run what is due
  // there (first in first out among equal times), then settles at the end; returns how many
  // tasks ran. Owning thread only; a negative step is refused with std::invalid_argument.
  std::size_t advance(Duration by);

  // Number of tasks waiting, due or not.
  std::size_t pendingCount() const;

 private:
  void requireOwner(const char* operation) const;

  const std::thread::id owner_;  // the thread that drains and advances
  VirtualClock clock_;           // moved only under mutex_
  mutable std::mutex mutex_;     // guards queue_ and clock moves
  detail::TaskQueue queue_;      // tasks by due time
};

}  // namespace platform
