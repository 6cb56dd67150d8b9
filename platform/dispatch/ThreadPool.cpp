#include "platform/dispatch/ThreadPool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "platform/dispatch/SignalStack.h"
#include "platform/dispatch/TaskQueue.h"

namespace platform {
namespace {

// The pool whose task this thread is running, for isCurrent.
thread_local const void* currentPool = nullptr;

}  // namespace

struct ThreadPool::State {
  std::mutex mutex;               // guards everything below
  std::condition_variable wake;   // a task was posted, or shutdown began
  detail::TaskQueue queue;        // tasks by due time
  bool stopping = false;          // shutdown began: no more posts, only due tasks run
};

ThreadPool::ThreadPool(std::size_t threadCount) : state_(std::make_shared<State>()) {
  if (threadCount == 0) throw std::invalid_argument("ThreadPool: needs at least one thread");
  threads_.reserve(threadCount);
  try {
    for (std::size_t i = 0; i < threadCount; ++i) threads_.emplace_back(work, state_);
  } catch (...) {
    shutdown();
    throw;
  }
}

ThreadPool::~ThreadPool() { shutdown(); }

void ThreadPool::post(Task task) { postAfter(Duration::zero(), std::move(task)); }

void ThreadPool::postAfter(Duration delay, Task task) {
  requireTask(task, "ThreadPool::postAfter");
  const SteadyTime due = std::chrono::steady_clock::now() + std::max(delay, Duration::zero());
  const std::lock_guard lock(state_->mutex);
  // Refused during shutdown; the task is destroyed on return, after the lock is released.
  if (state_->stopping) return;
  state_->queue.push(due, std::move(task));
  // Under the lock: once the task can run, its owner may destroy this pool, and the poster
  // must not touch it after that.
  state_->wake.notify_one();
}

bool ThreadPool::isCurrent() const { return currentPool == state_.get(); }

void ThreadPool::work(std::shared_ptr<State> state) {
  const SignalStack signalStack;  // so that a stack overflow in a task still reaches the crash handlers
  currentPool = state.get();
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->queue.empty()) {
      const SteadyTime due = state->queue.nextDue();
      if (due <= std::chrono::steady_clock::now()) {
        {
          Task task = state->queue.pop();
          lock.unlock();
          task();
        }  // the task's captures are released before the lock is taken again
        lock.lock();
        continue;
      }
      // During shutdown only due tasks are left, so this wait is never reached then.
      state->wake.wait_until(lock, due);
      continue;
    }
    if (state->stopping) return;
    state->wake.wait(lock);
  }
}

void ThreadPool::shutdown() {
  std::vector<Task> discarded;
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    discarded = state_->queue.removeDueAfter(std::chrono::steady_clock::now());
  }
  state_->wake.notify_all();
  discarded.clear();
  for (std::thread& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();
    else thread.join();
  }
}

}  // namespace platform
