#include "Tools/DelayedTaskManager.h"

#include <chrono>

#include "platform/dispatch/MainExecutor.h"

namespace vantelle {
std::shared_ptr<DelayedTaskManager> DelayedTaskManager::make(double longWaitTimeout, double maxTimeout) {
  return std::shared_ptr<DelayedTaskManager>(
      new DelayedTaskManager(longWaitTimeout, maxTimeout, platform::mainExecutor()));
}

DelayedTaskManager::DelayedTaskManager(double longWaitTimeout, double maxTimeout,
                                       std::shared_ptr<platform::Executor> mainQueue)
    : longWaitTimeout_(longWaitTimeout), maxTimeout_(maxTimeout), mainQueue_(std::move(mainQueue)) {}

DelayedTaskManager::~DelayedTaskManager() { cancelDelayedTask(); }

void DelayedTaskManager::startDelayedTask() {
  cancelDelayedTask();
  taskStartTime_ = mainQueue_->clock().now();
  const std::weak_ptr<DelayedTaskManager> weak = weak_from_this();
  longWaitWorkItem_.emplace([weak] {
    if (const auto self = weak.lock()) self->reachLongWait();
  });
  delayedWorkItem_.emplace([weak] {
    if (const auto self = weak.lock()) self->timeOut();
  });
  mainQueue_->postAfter(platform::durationFromSeconds(longWaitTimeout_), *longWaitWorkItem_);
  mainQueue_->postAfter(platform::durationFromSeconds(maxTimeout_), *delayedWorkItem_);
}

std::int64_t DelayedTaskManager::cancelDelayedTask() {
  if (longWaitWorkItem_) longWaitWorkItem_->cancel();
  if (delayedWorkItem_) delayedWorkItem_->cancel();
  const std::int64_t elapsed = finishWatch();
  longWaitWorkItem_.reset();
  delayedWorkItem_.reset();
  return elapsed;
}

std::int64_t DelayedTaskManager::elapsedMilliseconds() const {
  if (!taskStartTime_) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(mainQueue_->clock().now() - *taskStartTime_).count();
}

std::int64_t DelayedTaskManager::finishWatch() {
  const std::int64_t elapsed = elapsedMilliseconds();
  taskStartTime_.reset();
  return elapsed;
}

void DelayedTaskManager::reachLongWait() {
  const std::int64_t elapsed = elapsedMilliseconds();
  if (const auto delegate = delegate_.lock()) delegate->delayedTaskDidReachLongWait(elapsed);
}

void DelayedTaskManager::timeOut() {
  const std::int64_t elapsed = finishWatch();
  if (const auto delegate = delegate_.lock()) delegate->delayedTaskDidTimeout(elapsed);
}

}  // namespace vantelle
