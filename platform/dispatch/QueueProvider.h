#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/Executor.h"

namespace platform {

class ManualExecutor;
class ThreadPool;

// The quality-of-service classes of the global queues; `standard` is the platform's default class.
enum class QualityOfService { userInteractive, userInitiated, standard, utility, background };

// Where components get their global and serial queues, so that a test can swap every one
// of them for virtual time by installing a ManualQueueProvider.
class QueueProvider {
 public:
  virtual ~QueueProvider() = default;

  // The process-wide concurrent queue of `qos`.
  virtual std::shared_ptr<Executor> global(QualityOfService qos) = 0;

  // A new serial queue named `label` (e.g. "com.quennet.camera.output").
  virtual std::shared_ptr<Executor> serialQueue(std::string label) = 0;
};

// Real threads: every global queue is one shared pool of at least four threads (work such
// as a stitcher's stop blocks a pool thread for seconds), whatever the class, since nothing
// here ranks work by class; each serial queue is a SerialQueue.
class ThreadQueueProvider final : public QueueProvider {
 public:
  ThreadQueueProvider();

  std::shared_ptr<Executor> global(QualityOfService qos) override;
  std::shared_ptr<Executor> serialQueue(std::string label) override;

 private:
  std::shared_ptr<ThreadPool> pool_;  // the global queues
};

// Virtual time: every global and serial queue is the one ManualExecutor given, so that one
// drain or advance steps all of them along a single timeline.
class ManualQueueProvider final : public QueueProvider {
 public:
  explicit ManualQueueProvider(std::shared_ptr<ManualExecutor> executor);

  std::shared_ptr<Executor> global(QualityOfService qos) override;
  std::shared_ptr<Executor> serialQueue(std::string label) override;

 private:
  std::shared_ptr<ManualExecutor> executor_;  // stands in for every queue
};

// The provider in use: the one installed, else a ThreadQueueProvider made on first use.
// Neither is ever destroyed before the process ends, so pool work never meets a torn-down
// provider, and the end of the process does not wait for pool work.
std::shared_ptr<QueueProvider> queueProvider();

// Installs `provider` for the whole process (null goes back to the real threads) and
// returns the one installed before, which may be null.
std::shared_ptr<QueueProvider> installQueueProvider(std::shared_ptr<QueueProvider> provider);

// The global queue of `qos`, from the provider in use.
std::shared_ptr<Executor> globalQueue(QualityOfService qos);

// A new serial queue named `label`, from the provider in use.
std::shared_ptr<Executor> makeSerialQueue(std::string label);

// Installs a provider for its own lifetime and puts the previous one back at its end.
class ScopedQueueProvider {
 public:
  explicit ScopedQueueProvider(std::shared_ptr<QueueProvider> provider)
      : previous_(installQueueProvider(std::move(provider))) {}
  ~ScopedQueueProvider() { installQueueProvider(std::move(previous_)); }
  ScopedQueueProvider(const ScopedQueueProvider&) = delete;
  ScopedQueueProvider& operator=(const ScopedQueueProvider&) = delete;

 private:
  std::shared_ptr<QueueProvider> previous_;  // restored at the end of the scope
};

}  // namespace platform
