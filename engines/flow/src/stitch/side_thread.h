// A second thread for a caller that has stages to run beside its own.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace lindqor {

// A thread of its own that runs one task at a time beside its owner's thread. Handing a task
// over costs one wake-up, where OpenCV's worker pool would wake and spin all its threads: the
// frame stages are too small for the pool, but two of them side by side halve a frame's time.
// One owner thread calls it.
class SideThread {
 public:
  // Starts the thread; throws std::system_error when it cannot.
  SideThread();
  // Ends the thread once the task it is running ends; a task handed over and not yet begun never runs.
  ~SideThread();
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // Hands `task` over to the side thread and returns at once. The task handed over before must
  // have been finished or withdrawn.
  void hand(std::function<void()> task);
  // Returns once the task handed over last has ended (at once when none is pending), rethrowing
  // what it threw.
  void finish();
  // Takes back the task handed over last if the side thread has not begun it: true, and it never
  // runs. False when it has begun or there is none; finish then waits for it.
  bool withdraw();

  // Runs `work`, which divides itself between its runs, on the calling thread and, when it begins
  // before the calling thread's run ends, on the side thread (no task may be pending); returns when
  // both runs are done. What the calling thread's run threw, else the side thread's, is rethrown.
  void share(const std::function<void()>& work);

 private:
  void loop();

  std::mutex mutex_;                  // guards the fields below
  std::condition_variable handed_;    // a task or the end was handed over
  std::condition_variable finished_;  // the task handed over ended
  std::function<void()> task_;        // handed over and not yet begun; empty when none
  bool pending_ = false;              // a task handed over has not ended nor been withdrawn
  bool quit_ = false;                 // the thread is to end
  std::exception_ptr error_;          // what the last task threw, until finish passes it on
  std::thread thread_;                // started last, once the fields exist
};

}  // namespace lindqor
