#pragma once

#include <string>

#include "platform/dispatch/ThreadPool.h"

namespace platform {

// A serial queue: one thread of its own, tasks one at a time in order of due time (first
// in first out among equal times). Pending work at shutdown follows ThreadPool's rule:
// what is due runs, what is not yet due is discarded; destroying the queue from one of its
// own tasks never joins its own thread.
class SerialQueue final : public ThreadPool {
 public:
  // Starts the queue's thread; `label` names the queue for people reading a trace.
  explicit SerialQueue(std::string label) : ThreadPool(1), label_(std::move(label)) {}

  // The queue's label.
  const std::string& label() const { return label_; }

 private:
  std::string label_;  // e.g. "com.quennet.frame.processing"
};

}  // namespace platform
