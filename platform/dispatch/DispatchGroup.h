#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/Executor.h"

namespace platform {

// Counts work in progress and tells interested parties when none is left. Safe to use from
// any thread. Notifications still pending when the group is destroyed are dropped.
class DispatchGroup {
 public:
  DispatchGroup() = default;
  DispatchGroup(const DispatchGroup&) = delete;
  DispatchGroup& operator=(const DispatchGroup&) = delete;

  // Counts one more piece of work in progress.
  void enter();

  // Ends one piece of work; when it was the last, posts every pending notification. Without
  // a matching enter it returns false and changes nothing: the count never goes below zero.
  bool leave();

  // Blocks the calling thread until no work is in progress or `timeout` of real time has
  // passed; true when the group is empty. Never call it on the executor that must run a leave.
  bool wait(Duration timeout);

  // Posts `task` to `executor` once no work is in progress: at once when none is now. Never
  // runs it inline. The group keeps `executor` alive until then.
  void notify(std::shared_ptr<Executor> executor, Task task);

 private:
  using Notification = std::pair<std::shared_ptr<Executor>, Task>;  // where to post, what to post

  std::mutex mutex_;                   // guards count_ and pending_
  std::condition_variable emptied_;    // count_ reached zero
  std::size_t count_ = 0;              // work in progress
  std::vector<Notification> pending_;  // to post when count_ reaches zero, in order
};

}  // namespace platform
