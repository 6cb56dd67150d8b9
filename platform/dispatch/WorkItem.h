#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "platform/dispatch/Executor.h"

namespace platform {

// A task that can be cancelled until it runs. Copies share one item: post a copy to an
// executor and keep another to cancel it. It runs at most once; a cancelled item never
// runs and lets go of its task's captures at once. Cancelling while it runs does not stop it.
class WorkItem {
 public:
  // Wraps `task`; an empty task is refused with std::invalid_argument.
  explicit WorkItem(Task task) : state_(std::make_shared<State>()) {
    requireTask(task, "WorkItem");
    state_->task = std::move(task);
  }

  // Runs the task unless the item was cancelled or has run already.
  void operator()() const {
    Task task = take();
    if (task) task();
  }

  // Marks the item cancelled; from now on it never runs.
  void cancel() const {
    std::unique_lock lock(state_->mutex);
    state_->cancelled = true;
    Task dropped = std::exchange(state_->task, nullptr);
    lock.unlock();  // the captures are released outside the lock
  }

  // True once cancel was called on any copy.
  bool isCancelled() const {
    const std::lock_guard lock(state_->mutex);
    return state_->cancelled;
  }

 private:
  struct State {
    std::mutex mutex;        // guards both fields
    Task task;               // empty once run or cancelled
    bool cancelled = false;  // cancel was called
  };

  Task take() const {
    const std::lock_guard lock(state_->mutex);
    return std::exchange(state_->task, nullptr);
  }

  std::shared_ptr<State> state_;  // shared by every copy
};

}  // namespace platform
