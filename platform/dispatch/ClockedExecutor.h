#pragma once

#include <memory>

#include "platform/dispatch/Executor.h"

namespace platform {

// Runs its tasks on another executor but measures their delays on a clock of its own, one that never
// runs ahead of the other's and may stand (a replayed phone's DeviceTimeClock): a delayed task runs
// once its due time has come on that clock, so a standing clock holds it back, and a repeating Timer
// on it keeps that clock's time. A task without delay goes straight through.
class ClockedExecutor final : public Executor {
 public:
  ClockedExecutor(std::shared_ptr<Executor> runner, std::shared_ptr<const Clock> clock);

  void post(Task task) override;
  void postAfter(Duration delay, Task task) override;
  bool isCurrent() const override { return runner_->isCurrent(); }
  const Clock& clock() const override { return *clock_; }

 private:
  const std::shared_ptr<Executor> runner_;
  const std::shared_ptr<const Clock> clock_;
};

}  // namespace platform
