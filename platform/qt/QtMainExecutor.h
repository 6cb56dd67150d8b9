#pragma once

#include <memory>

#include "platform/dispatch/Executor.h"

namespace platform {

// The main queue of a Qt application: tasks run on the thread of the QCoreApplication, one
// after another in order of due time (first in first out among equal times), between the
// application's own events. Safe to post to from any thread. A host creates it on the
// application's thread once the QApplication exists and installs it:
//   installMainExecutor(std::make_shared<QtMainExecutor>());
// While it exists it also watches the host's windows and posts on NotificationCenter::shared()
// kApplicationDidEnterBackgroundNotification when the last of them is hidden or minimised and
// kApplicationWillEnterForegroundNotification when one is shown again.
class QtMainExecutor final : public Executor {
 public:
  // Throws std::logic_error without a QCoreApplication or off its thread.
  QtMainExecutor();
  ~QtMainExecutor() override;

  void post(Task task) override;
  void postAfter(Duration delay, Task task) override;
  bool isCurrent() const override;

 private:
  class Pump;
  Pump* pump_;  // lives on the application's thread; deleted there
};

}  // namespace platform
