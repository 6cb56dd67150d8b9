// The process-wide instance of a network class, held by its users for the length of a call.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace cvml {

// The object of class T published last, and the leases that keep an object alive while a call
// runs on it. A network object is released by whoever created it (the exported release
// functions, or the end of a scope); its destructor withdraws it and then waits until no lease
// on it remains, so a caller that found the instance can finish its call on it.
template <class T>
class Publication {
 public:
  // Makes `object` the instance, replacing an earlier one.
  void publish(T* object) {
    std::lock_guard lock(mutex_);
    instance_ = object;
  }

  // Shared ownership of the instance for one call: the object is not destroyed before the last
  // copy goes. Throws std::runtime_error(`missing`) when nothing is published. A thread must not
  // destroy an object while it holds a lease on it.
  std::shared_ptr<T> lease(const char* missing) {
    T* object = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (instance_ == nullptr) throw std::runtime_error(missing);
      object = instance_;
      ++leases_[object];
    }
    // Should this allocation fail, the deleter still runs and returns the lease.
    return std::shared_ptr<T>(object, [this](T* leased) { release(leased); });
  }

  // Withdraws `object` unless another has been published since, then waits until every lease
  // on it has been returned.
  void withdraw(T* object) {
    std::unique_lock lock(mutex_);
    if (instance_ == object) instance_ = nullptr;
    released_.wait(lock, [&] { return !leases_.contains(object); });
  }

 private:
  void release(T* object) {
    {
      std::lock_guard lock(mutex_);
      if (--leases_[object] == 0) leases_.erase(object);
    }
    released_.notify_all();
  }

  std::mutex mutex_;                  // guards instance_ and leases_
  std::condition_variable released_;  // a lease was returned
  T* instance_ = nullptr;             // published last; null when none
  std::map<T*, int> leases_;          // leases held, per object
};

}  // namespace cvml
