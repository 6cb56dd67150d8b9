#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "platform/dispatch/Executor.h"

namespace platform {

// Runs tasks on threads of its own, taken in order of due time (first in first out among
// equal times); with one thread that order is also the order of completion.
//
// Shutdown rule: destruction lets every task that is due when it begins run to the end,
// in order, and then stops the threads; delayed tasks not yet due, and tasks posted from
// then on (by the tasks still running), are discarded without running. Destroyed from one
// of its own tasks, it does not wait for its own thread: that thread finishes the current
// task and the due ones behind it, then ends by itself.
//
// A task that throws ends the process (std::terminate), as an uncaught exception on any
// thread does. Each thread has an alternate signal stack (SignalStack).
class ThreadPool : public Executor {
 public:
  // Starts `threadCount` threads (at least one, else std::invalid_argument).
  explicit ThreadPool(std::size_t threadCount);
  ~ThreadPool() override;

  void post(Task task) override;
  void postAfter(Duration delay, Task task) override;

  // True on this pool's threads.
  bool isCurrent() const override;

 private:
  struct State;
  static void work(std::shared_ptr<State> state);
  void shutdown();

  std::shared_ptr<State> state_;     // shared with the threads, which may outlive this object
  std::vector<std::thread> threads_;  // joined at destruction, except the destroying one
};

}  // namespace platform
