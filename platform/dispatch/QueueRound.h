#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/Executor.h"
#include "platform/dispatch/QueueProvider.h"

namespace platform {

// Makes queues as `inner` does and keeps, weakly, the serial queues made with one of `labels`, so
// that a replay can wait for the work handed to them (a capture's frame queue, made deep inside it).
class LabelledQueueTracker final : public QueueProvider {
 public:
  LabelledQueueTracker(std::shared_ptr<QueueProvider> inner, std::set<std::string> labels);

  std::shared_ptr<Executor> global(QualityOfService qos) override { return inner_->global(qos); }
  std::shared_ptr<Executor> serialQueue(std::string label) override;

  // The tracked queues still alive, oldest first.
  std::vector<std::shared_ptr<Executor>> live() const;

 private:
  const std::shared_ptr<QueueProvider> inner_;
  const std::set<std::string> labels_;
  mutable std::mutex mutex_;  // guards tracked_
  mutable std::vector<std::weak_ptr<Executor>> tracked_;
};

// An executor whose tasks go round the queues `queues` names at the post, in turn, and run on the
// last of them: a task runs once each queue has run the work posted to it before the task reached it.
// With no queue named, a task runs on `last`. Its delays count on the system clock.
class QueueRound final : public Executor {
 public:
  QueueRound(std::function<std::vector<std::shared_ptr<Executor>>()> queues, std::shared_ptr<Executor> last);

  void post(Task task) override;
  void postAfter(Duration delay, Task task) override;
  bool isCurrent() const override { return false; }

 private:
  const std::function<std::vector<std::shared_ptr<Executor>>()> queues_;
  const std::shared_ptr<Executor> last_;
};

}  // namespace platform
