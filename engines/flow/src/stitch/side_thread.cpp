#include "flow/src/stitch/side_thread.h"

#include <utility>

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

void SideThread::hand(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    task_ = std::move(task);
    pending_ = true;
    error_ = nullptr;
  }
  handed_.notify_one();
}

void SideThread::finish() {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return !pending_; });
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

bool SideThread::withdraw() {
  std::lock_guard lock(mutex_);
  if (!task_) return false;
  task_ = nullptr;
  pending_ = false;
  return true;
}

void SideThread::share(const std::function<void()>& work) {
  hand([&work] { work(); });
  std::exception_ptr own_error;
  try {
    work();
  } catch (...) {
    own_error = std::current_exception();
  }
  withdraw();  // not begun yet: the calling thread's run left it nothing to do
  if (!own_error) {
    finish();
    return;
  }
  try {
    finish();
  } catch (...) {  // the calling thread's failure is the one passed on
  }
  std::rethrow_exception(own_error);
}

void SideThread::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    handed_.wait(lock, [this] { return quit_ || task_ != nullptr; });
    if (quit_) return;
    std::function<void()> task = std::move(task_);
    task_ = nullptr;
    lock.unlock();
    std::exception_ptr error;
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    task = nullptr;  // what it holds goes before the owner learns it ended
    lock.lock();
    error_ = error;
    pending_ = false;
    finished_.notify_one();
  }
}

}  // namespace lindqor
