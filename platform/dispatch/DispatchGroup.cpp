#include "platform/dispatch/DispatchGroup.h"

#include <stdexcept>

namespace platform {

void DispatchGroup::enter() {
  const std::lock_guard lock(mutex_);
  ++count_;
}

bool DispatchGroup::leave() {
  std::vector<Notification> due;
  {
    const std::lock_guard lock(mutex_);
    if (count_ == 0) return false;
    if (--count_ > 0) return true;
    due.swap(pending_);
    // Under the lock: a waiter may destroy the group as soon as it can take the lock.
    emptied_.notify_all();
  }
  // Posted outside the lock and without touching the group, which may be gone by now.
  for (auto& [executor, task] : due) executor->post(std::move(task));
  return true;
}

bool DispatchGroup::wait(Duration timeout) {
  std::unique_lock lock(mutex_);
  return emptied_.wait_for(lock, timeout, [this] { return count_ == 0; });
}

void DispatchGroup::notify(std::shared_ptr<Executor> executor, Task task) {
  requireTask(task, "DispatchGroup::notify");
  if (!executor) throw std::invalid_argument("DispatchGroup::notify: no executor");
  {
    const std::lock_guard lock(mutex_);
    if (count_ > 0) {
      pending_.emplace_back(std::move(executor), std::move(task));
      return;
    }
  }
  executor->post(std::move(task));
}

}  // namespace platform
