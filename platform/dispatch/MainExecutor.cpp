#include "platform/dispatch/MainExecutor.h"

#include <mutex>
#include <stdexcept>

namespace platform {
namespace {

// The process-wide main-executor slot.
struct MainSlot {
  std::mutex mutex;                    // guards executor
  std::shared_ptr<Executor> executor;  // the installed main executor, or null
};

MainSlot& slot() {
  // Never destroyed: worker threads may still post to the main queue while the process ends.
  static MainSlot* const instance = new MainSlot;
  return *instance;
}

std::shared_ptr<Executor> installed() {
  MainSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  return s.executor;
}

}  // namespace

std::shared_ptr<Executor> mainExecutor() {
  std::shared_ptr<Executor> executor = installed();
  if (!executor) throw std::logic_error("mainExecutor: the host has installed no main executor");
  return executor;
}

std::shared_ptr<Executor> installMainExecutor(std::shared_ptr<Executor> executor) {
  MainSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  std::swap(s.executor, executor);
  return executor;
}

bool isMainThread() {
  const std::shared_ptr<Executor> executor = installed();
  return executor && executor->isCurrent();
}

}  // namespace platform
