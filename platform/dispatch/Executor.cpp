#include "platform/dispatch/Executor.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

void requireTask(const Task& task, const char* operation) {
  if (!task) throw std::invalid_argument(std::string(operation) + ": empty task");
}

void releaseWithoutWaiting(std::shared_ptr<Executor> queue) {
  if (!queue || queue->isCurrent()) return;
  Executor& target = *queue;
  // The last task holds the last reference: it is dropped on the queue's own thread.
  target.post([queue = std::move(queue)] {});
}

}  // namespace platform
