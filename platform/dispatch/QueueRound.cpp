#include "platform/dispatch/QueueRound.h"

#include <algorithm>
#include <stdexcept>

namespace platform {
namespace {

// Posts `task` to queues[at], which hands it on to the next; the last queue runs it.
void goRound(std::shared_ptr<std::vector<std::shared_ptr<Executor>>> queues, std::size_t at, Task task) {
  Executor& queue = *(*queues)[at];
  if (at + 1 == queues->size()) {
    queue.post(std::move(task));
    return;
  }
  queue.post([queues = std::move(queues), at, task = std::move(task)]() mutable {
    goRound(std::move(queues), at + 1, std::move(task));
  });
}

}  // namespace

LabelledQueueTracker::LabelledQueueTracker(std::shared_ptr<QueueProvider> inner, std::set<std::string> labels)
    : inner_(std::move(inner)), labels_(std::move(labels)) {
  if (!inner_) throw std::invalid_argument("LabelledQueueTracker: needs a provider");
}

std::shared_ptr<Executor> LabelledQueueTracker::serialQueue(std::string label) {
  const bool tracked = labels_.count(label) > 0;
  auto queue = inner_->serialQueue(std::move(label));
  if (tracked) {
    const std::lock_guard lock(mutex_);
    std::erase_if(tracked_, [](const auto& weak) { return weak.expired(); });
    tracked_.push_back(queue);
  }
  return queue;
}

std::vector<std::shared_ptr<Executor>> LabelledQueueTracker::live() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Executor>> queues;
  for (const auto& weak : tracked_) {
    if (auto queue = weak.lock()) queues.push_back(std::move(queue));
  }
  return queues;
}

QueueRound::QueueRound(std::function<std::vector<std::shared_ptr<Executor>>()> queues, std::shared_ptr<Executor> last)
    : queues_(std::move(queues)), last_(std::move(last)) {
  if (!queues_ || !last_) throw std::invalid_argument("QueueRound: needs its queues");
}

void QueueRound::post(Task task) {
  requireTask(task, "QueueRound::post");
  auto queues = std::make_shared<std::vector<std::shared_ptr<Executor>>>(queues_());
  queues->push_back(last_);
  goRound(std::move(queues), 0, std::move(task));
}

void QueueRound::postAfter(Duration delay, Task task) {
  requireTask(task, "QueueRound::postAfter");
  if (delay <= Duration::zero()) {
    post(std::move(task));
    return;
  }
  // The wait happens on the last queue, then the round begins with the queues named then.
  last_->postAfter(delay, [queues = queues_, last = last_, task = std::move(task)]() mutable {
    QueueRound(std::move(queues), std::move(last)).post(std::move(task));
  });
}

}  // namespace platform
