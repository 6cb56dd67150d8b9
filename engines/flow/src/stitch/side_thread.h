// A second thread for a caller that has two independent stages to run.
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
class SideThread {
 public:
  // Starts the thread; throws std::system_error when it cannot.
  SideThread();
  // Ends the thread.
  ~SideThread();
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // Runs `task` on the side thread while `own` runs on the calling thread, and returns when both
  // are done. An exception from `own`, else from `task`, is rethrown. One caller at a time.
  void runBeside(const std::function<void()>& task, const std::function<void()>& own);

 private:
  void loop();

  std::mutex mutex_;                        // guards the fields below
  std::condition_variable handed_;          // a task or the end was handed over
  std::condition_variable finished_;        // the task is done
  const std::function<void()>* task_ = nullptr;  // the task to run; null when none waits
  bool done_ = false;                       // the last task handed over has run
  bool quit_ = false;                       // the thread is to end
  std::exception_ptr error_;                // what the last task threw
  std::thread thread_;                      // started last, once the fields exist
};

}  // namespace lindqor
