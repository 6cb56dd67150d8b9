#include "flow/src/stitch/side_thread.h"

namespace lindqor {

SideThread::SideThread() : thread_([this] { loop(); }) {}

SideThread::~SideThread() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  handed_.notify_one();
  thread_.join();
}

void SideThread::runBeside(const std::function<void()>& task, const std::function<void()>& own) {
  {
    std::lock_guard lock(mutex_);
    task_ = &task;
    done_ = false;
    error_ = nullptr;
  }
  handed_.notify_one();
  std::exception_ptr own_error;
  try {
    own();
  } catch (...) {
    own_error = std::current_exception();
  }
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return done_; });
  if (own_error) std::rethrow_exception(own_error);
  if (error_) std::rethrow_exception(error_);
}

void SideThread::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    handed_.wait(lock, [this] { return quit_ || task_ != nullptr; });
    if (quit_) return;
    const std::function<void()>& task = *task_;
    task_ = nullptr;
    lock.unlock();
    std::exception_ptr error;
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    error_ = error;
    done_ = true;
    finished_.notify_one();
  }
}

}  // namespace lindqor
