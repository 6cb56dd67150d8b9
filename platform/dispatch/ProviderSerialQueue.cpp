#include "platform/dispatch/ProviderSerialQueue.h"

#include <utility>

#include "platform/dispatch/QueueProvider.h"

namespace platform {

ProviderSerialQueue::ProviderSerialQueue(std::string label) : label_(std::move(label)) {}

std::shared_ptr<Executor> ProviderSerialQueue::current() {
  const auto provider = queueProvider();
  std::shared_ptr<Executor> replaced;  // released after the lock: a SerialQueue's end waits for its tasks
  const std::lock_guard lock(mutex_);
  if (!queue_ || provider_.lock() != provider) {
    replaced = std::exchange(queue_, provider->serialQueue(label_));
    provider_ = provider;
  }
  return queue_;
}

}  // namespace platform
