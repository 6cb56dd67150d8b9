#include "platform/dispatch/QueueProvider.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Await.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/SerialQueue.h"

namespace {

using namespace std::chrono_literals;
using platform::QualityOfService;

TEST(ManualQueueProvider, PutsEveryGlobalAndSerialQueueOnOneVirtualTimeline) {
  auto executor = std::make_shared<platform::ManualExecutor>();
  const platform::ScopedQueueProvider scope(std::make_shared<platform::ManualQueueProvider>(executor));
  std::vector<std::string> order;
  const auto log = platform::makeSerialQueue("saveLogQueue");
  platform::globalQueue(QualityOfService::utility)->postAfter(2s, [&] { order.push_back("utility"); });
  log->postAfter(1s, [&] { order.push_back("log"); });
  platform::globalQueue(QualityOfService::background)->post([&] { order.push_back("background"); });
  EXPECT_TRUE(order.empty());
  executor->advance(1s);
  EXPECT_EQ(order, (std::vector<std::string>{"background", "log"}));
  executor->advance(1s);
  EXPECT_EQ(order, (std::vector<std::string>{"background", "log", "utility"}));
}

TEST(ScopedQueueProvider, RestoresThePreviousProviderAndFallsBackToRealThreads) {
  auto outer = std::make_shared<platform::ManualQueueProvider>(std::make_shared<platform::ManualExecutor>());
  auto inner = std::make_shared<platform::ManualQueueProvider>(std::make_shared<platform::ManualExecutor>());
  {
    const platform::ScopedQueueProvider outerScope(outer);
    {
      const platform::ScopedQueueProvider innerScope(inner);
      EXPECT_EQ(platform::queueProvider(), inner);
    }
    EXPECT_EQ(platform::queueProvider(), outer);
  }
  EXPECT_NE(dynamic_cast<platform::ThreadQueueProvider*>(platform::queueProvider().get()), nullptr);
}

TEST(ThreadQueueProvider, GivesNewSerialQueuesAndOneSharedPool) {
  platform::ThreadQueueProvider provider;
  EXPECT_EQ(provider.global(QualityOfService::userInitiated), provider.global(QualityOfService::background));
  const auto first = provider.serialQueue("com.quennet.frame.processing");
  const auto second = provider.serialQueue("com.quennet.frame.processing");
  EXPECT_NE(first, second);
  const auto* serial = dynamic_cast<platform::SerialQueue*>(first.get());
  ASSERT_NE(serial, nullptr);
  EXPECT_EQ(serial->label(), "com.quennet.frame.processing");
}

TEST(ThreadQueueProvider, ThePoolRunsFourBlockingTasksAtOnce) {
  constexpr int kBlocking = 4;
  std::mutex mutex;
  std::condition_variable allArrived;
  int arrived = 0;
  dispatch_test::EventCounter released;
  platform::ThreadQueueProvider provider;
  const auto pool = provider.global(QualityOfService::userInitiated);
  for (int i = 0; i < kBlocking; ++i) {
    pool->post([&] {
      std::unique_lock lock(mutex);
      ++arrived;
      allArrived.notify_all();
      // Each task blocks until all four run together: fewer threads would stall here.
      if (allArrived.wait_for(lock, 10s, [&] { return arrived == kBlocking; })) released.raise();
    });
  }
  EXPECT_TRUE(released.awaitCount(kBlocking));
}

}  // namespace
