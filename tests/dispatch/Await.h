#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/Eventually.h"

namespace dispatch_test {

// Counts events raised on other threads; a test waits for a number of them with a deadline that
// only a hang reaches.
class EventCounter {
 public:
  void raise() {
    const std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();  // under the lock: the waiter may destroy the counter once it returns
  }

  // True once at least `target` events were raised, false when the deadline passed first.
  bool awaitCount(int target, std::chrono::seconds deadline = test_support::kHangCeiling) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return count_ >= target; });
  }

  int count() {
    const std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

}  // namespace dispatch_test
