#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"

namespace sdk2_test {

// Every queue of the process, the main one included, is one ManualExecutor stepped by the test.
class VirtualQueuesTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::ManualExecutor> queues = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope{queues};
  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(queues)};
};

}  // namespace sdk2_test
