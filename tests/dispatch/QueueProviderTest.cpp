#include "platform/dispatch/QueueProvider.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Await.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/ProviderSerialQueue.h"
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

TEST(ProviderSerialQueue, FollowsTheProviderInUseAndLetsAFinishedOneGo) {
  platform::ProviderSerialQueue queue("saveLogQueue");
  auto executor = std::make_shared<platform::ManualExecutor>();
  const std::weak_ptr<platform::ManualExecutor> watched = executor;
  std::vector<std::string> order;
  {
    const platform::ScopedQueueProvider scope(std::make_shared<platform::ManualQueueProvider>(std::move(executor)));
    const auto first = queue.current();
    EXPECT_EQ(queue.current(), first) << "one queue while the provider stays";
    first->post([&] { order.push_back("virtual"); });
    watched.lock()->drain();
    EXPECT_EQ(order, std::vector<std::string>{"virtual"});
  }
  const auto real = queue.current();
  EXPECT_TRUE(watched.expired()) << "the test's executor is not kept after its provider left";
  ASSERT_NE(dynamic_cast<platform::SerialQueue*>(real.get()), nullptr);
  dispatch_test::EventCounter ran;
  real->post([&] { ran.raise(); });
  EXPECT_TRUE(ran.awaitCount(1));
}

TEST(ThreadQueueProvider, EveryPoolThreadHasAnAlternateSignalStack) {
  platform::ThreadQueueProvider provider;
  constexpr int kTasks = 16;
  std::mutex mutex;
  std::vector<stack_t> stacks;
  dispatch_test::EventCounter done;
  for (int i = 0; i < kTasks; ++i) {
    provider.global(QualityOfService::utility)->post([&] {
      stack_t stack{};
      ::sigaltstack(nullptr, &stack);
      const std::lock_guard lock(mutex);
      stacks.push_back(stack);
      done.raise();
    });
  }
  ASSERT_TRUE(done.awaitCount(kTasks));
  const std::lock_guard lock(mutex);
  for (const stack_t& stack : stacks) EXPECT_FALSE(stack.ss_flags & SS_DISABLE);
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
      if (allArrived.wait_for(lock, test_support::kHangCeiling, [&] { return arrived == kBlocking; })) released.raise();
    });
  }
  EXPECT_TRUE(released.awaitCount(kBlocking));
}

}  // namespace
