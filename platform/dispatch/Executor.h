#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/Clock.h"

namespace platform {

// One unit of work handed to an executor.
using Task = std::function<void()>;

// A place where tasks run: the main queue, a serial queue, the shared pool, or a
// ManualExecutor that a test steps through virtual time. Every implementation is safe to
// post to from any thread, never runs a posted task inline, and refuses an empty task
// with std::invalid_argument at the call rather than failing later on another thread.
class Executor {
 public:
  Executor() = default;
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;
  virtual ~Executor() = default;

  // Queues `task` to run after the tasks already due.
  virtual void post(Task task) = 0;

  // Queues `task` to run `delay` from now on clock(); a delay of zero or less behaves as post.
  virtual void postAfter(Duration delay, Task task) = 0;

  // True when the calling thread is the one (or one of those) this executor runs tasks on.
  virtual bool isCurrent() const = 0;

  // The clock on which this executor measures delays; the system clock unless overridden.
  virtual const Clock& clock() const { return systemClock(); }
};

// Throws std::invalid_argument naming `operation` when `task` is empty.
void requireTask(const Task& task, const char* operation);

// Lets go of `queue` without waiting for it, for an owner that goes on a thread that must not wait
// (the main thread). A queue that runs elsewhere keeps itself until the work already posted to it
// has run and then ends on its own thread, so no one joins it; one that runs on the calling thread
// (its own, or a test's ManualExecutor on its owner) is released here, which never waits either.
void releaseWithoutWaiting(std::shared_ptr<Executor> queue);

}  // namespace platform
