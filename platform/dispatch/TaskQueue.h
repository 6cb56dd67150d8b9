#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/dispatch/Executor.h"

namespace platform::detail {

// Tasks ordered by due time, first in first out among equal times. Not thread-safe:
// its owner guards it.
class TaskQueue {
 public:
  bool empty() const { return tasks_.empty(); }
  std::size_t size() const { return tasks_.size(); }

  // Adds `task`, due at `due`, behind every task due at the same time or earlier.
  void push(SteadyTime due, Task task) { tasks_.emplace(Key{due, nextSequence_++}, std::move(task)); }

  // Due time of the earliest task; the queue must not be empty.
  SteadyTime nextDue() const { return tasks_.begin()->first.first; }

  // Removes and returns the earliest task; the queue must not be empty.
  Task pop() { return std::move(tasks_.extract(tasks_.begin()).mapped()); }

  // Removes the tasks due after `time` and hands them back, to be destroyed outside any lock.
  std::vector<Task> removeDueAfter(SteadyTime time) {
    std::vector<Task> removed;
    const auto first = tasks_.upper_bound(Key{time, UINT64_MAX});
    for (auto it = first; it != tasks_.end(); ++it) removed.push_back(std::move(it->second));
    tasks_.erase(first, tasks_.end());
    return removed;
  }

 private:
  using Key = std::pair<SteadyTime, std::uint64_t>;  // due time, then order of posting
  std::map<Key, Task> tasks_;
  std::uint64_t nextSequence_ = 0;
};

}  // namespace platform::detail
