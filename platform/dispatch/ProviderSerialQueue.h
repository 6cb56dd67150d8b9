#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/Executor.h"

namespace platform {

class QueueProvider;

// A serial queue for a process-wide object (the log, the shared URL session) that must follow the
// queue provider in use: the queue is taken from the provider installed when work is posted, and made
// anew from a different one once that is installed. So a test's ManualQueueProvider steps the object
// while installed, and the object never keeps posting into a test's executor after the test ended.
class ProviderSerialQueue {
 public:
  // `label` names the serial queues made (e.g. "saveLogQueue").
  explicit ProviderSerialQueue(std::string label);
  ProviderSerialQueue(const ProviderSerialQueue&) = delete;
  ProviderSerialQueue& operator=(const ProviderSerialQueue&) = delete;

  // The queue to post to now: the one made from the provider in use.
  std::shared_ptr<Executor> current();

 private:
  const std::string label_;
  std::mutex mutex_;                         // guards the two members below
  std::weak_ptr<QueueProvider> provider_;    // the provider queue_ came from
  std::shared_ptr<Executor> queue_;          // the serial queue made from it
};

}  // namespace platform
