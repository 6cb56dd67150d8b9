#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Tools/DelayedTaskManagerDelegate.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/WorkItem.h"

namespace vantelle {

// The stitching watch: from the end of a flow recording until the engine's result, it tells its
// delegate once the wait passes a long-wait mark and again when it times out; cancelling it gives the
// elapsed time. Measured on the main executor's steady clock. Main thread only.
class DelayedTaskManager : public std::enable_shared_from_this<DelayedTaskManager> {
 public:
  // An idle watch with the long-wait mark and the time-out, in seconds after a start, on the main
  // executor installed now.
  static std::shared_ptr<DelayedTaskManager> make(double longWaitTimeout, double maxTimeout);
  // Cancels the watch.
  ~DelayedTaskManager();
  DelayedTaskManager(const DelayedTaskManager&) = delete;
  DelayedTaskManager& operator=(const DelayedTaskManager&) = delete;

  // Sets who hears the watch; held weakly.
  void setDelegate(std::weak_ptr<DelayedTaskManagerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Starts a watch from now; an earlier one ends without a report.
  void startDelayedTask();

  // Ends the watch; the milliseconds it ran, or 0 when none was running (also after its time-out).
  std::int64_t cancelDelayedTask();

 private:
  DelayedTaskManager(double longWaitTimeout, double maxTimeout, std::shared_ptr<platform::Executor> mainQueue);

  // Whole milliseconds since the start; 0 without a watch.
  std::int64_t elapsedMilliseconds() const;
  // The elapsed milliseconds, and the watch ends.
  std::int64_t finishWatch();

  void reachLongWait();
  void timeOut();

  std::weak_ptr<DelayedTaskManagerDelegate> delegate_;
  std::optional<platform::WorkItem> delayedWorkItem_;   // the pending time-out
  std::optional<platform::WorkItem> longWaitWorkItem_;  // the pending long-wait report
  std::optional<platform::SteadyTime> taskStartTime_;   // none while no watch runs
  const double longWaitTimeout_;                        // seconds
  const double maxTimeout_;                             // seconds
  const std::shared_ptr<platform::Executor> mainQueue_;
};

}  // namespace vantelle
