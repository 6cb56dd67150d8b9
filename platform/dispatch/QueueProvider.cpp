#include "platform/dispatch/QueueProvider.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/SerialQueue.h"

namespace platform {
namespace {

// The process-wide provider slot.
struct ProviderSlot {
  std::mutex mutex;                          // guards both pointers
  std::shared_ptr<QueueProvider> installed;  // set by installQueueProvider
  std::shared_ptr<QueueProvider> real;       // made on first use without an installed one
};

ProviderSlot& slot() {
  // Never destroyed: pool threads may still ask for queues while the process ends.
  static ProviderSlot* const instance = new ProviderSlot;
  return *instance;
}

constexpr std::size_t kMinimumPoolThreads = 4;

}  // namespace

ThreadQueueProvider::ThreadQueueProvider()
    : pool_(std::make_shared<ThreadPool>(
          std::max<std::size_t>(kMinimumPoolThreads, std::thread::hardware_concurrency()))) {}

std::shared_ptr<Executor> ThreadQueueProvider::global(QualityOfService) { return pool_; }

std::shared_ptr<Executor> ThreadQueueProvider::serialQueue(std::string label) {
  return std::make_shared<SerialQueue>(std::move(label));
}

ManualQueueProvider::ManualQueueProvider(std::shared_ptr<ManualExecutor> executor)
    : executor_(std::move(executor)) {
  if (!executor_) throw std::invalid_argument("ManualQueueProvider: needs an executor");
}

std::shared_ptr<Executor> ManualQueueProvider::global(QualityOfService) { return executor_; }

std::shared_ptr<Executor> ManualQueueProvider::serialQueue(std::string) { return executor_; }

std::shared_ptr<QueueProvider> queueProvider() {
  ProviderSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  if (s.installed) return s.installed;
  if (!s.real) s.real = std::make_shared<ThreadQueueProvider>();
  return s.real;
}

std::shared_ptr<QueueProvider> installQueueProvider(std::shared_ptr<QueueProvider> provider) {
  ProviderSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  std::swap(s.installed, provider);
  return provider;
}

std::shared_ptr<Executor> globalQueue(QualityOfService qos) { return queueProvider()->global(qos); }

std::shared_ptr<Executor> makeSerialQueue(std::string label) {
  return queueProvider()->serialQueue(std::move(label));
}

}  // namespace platform
