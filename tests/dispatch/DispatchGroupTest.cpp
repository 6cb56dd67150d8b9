#include "platform/dispatch/DispatchGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Await.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/dispatch/SerialQueue.h"

namespace {

using namespace std::chrono_literals;
using platform::DispatchGroup;
using platform::ManualExecutor;

struct GroupCase {
  const char* title;    // what the case shows
  const char* steps;    // e: enter, l: leave, n: notify (the n-th notification records n), d: drain
  const char* leaves;   // expected leave results in order: T true, F false
  std::string fired;    // notifications that ran, in order
};

const GroupCase kGroupCases[] = {
    {"notify on an empty group is posted, not run inline", "n", "", ""},
    {"notify on an empty group runs on the next drain", "nd", "", "1"},
    {"notify fires when the last leave empties the group", "enld", "T", "1"},
    {"notify waits while work is in progress", "eenld", "T", ""},
    {"notifications fire in the order they were asked for", "ennld", "T", "12"},
    {"a notification fires once, not again on the next empty", "enldeld", "TT", "1"},
    {"a leave without an enter is refused and nothing underflows", "lnd", "F", "1"},
    {"a stray leave does not cancel a later enter", "lend", "F", ""},
    {"after a stray leave the group still balances", "ellenld", "TFT", "1"},
};

TEST(DispatchGroupNotify, FollowsEachScript) {
  for (const GroupCase& c : kGroupCases) {
    SCOPED_TRACE(c.title);
    const auto executor = std::make_shared<ManualExecutor>();
    DispatchGroup group;
    std::string fired;
    std::string leaves;
    int notifications = 0;
    for (const char* step = c.steps; *step != '\0'; ++step) {
      switch (*step) {
        case 'e': group.enter(); break;
        case 'l': leaves += group.leave() ? 'T' : 'F'; break;
        case 'n': {
          const char mark = static_cast<char>('1' + notifications++);
          group.notify(executor, [&fired, mark] { fired += mark; });
          break;
        }
        case 'd': executor->drain(); break;
      }
    }
    EXPECT_EQ(leaves, c.leaves);
    EXPECT_EQ(fired, c.fired);
  }
}

TEST(DispatchGroupNotify, KeepsItsExecutorUntilItHasPosted) {
  DispatchGroup group;
  group.enter();
  auto executor = std::make_shared<ManualExecutor>();
  const std::weak_ptr<ManualExecutor> watched = executor;
  bool fired = false;
  group.notify(std::move(executor), [&fired] { fired = true; });
  const auto kept = watched.lock();
  ASSERT_TRUE(kept) << "the group holds the executor while the notification waits";
  EXPECT_TRUE(group.leave());
  kept->drain();
  EXPECT_TRUE(fired);
}

TEST(DispatchGroupWait, ReturnsAtOnceWhenEmptyAndTimesOutWhileWorkIsInProgress) {
  DispatchGroup group;
  EXPECT_TRUE(group.wait(0ms));
  group.enter();
  EXPECT_FALSE(group.wait(1ms));
  EXPECT_TRUE(group.leave());
  EXPECT_TRUE(group.wait(0ms));
  EXPECT_FALSE(group.leave());
  EXPECT_TRUE(group.wait(0ms));
}

TEST(DispatchGroupThreads, WaitAndNotifySeeAllWorkDoneOnThePool) {
  constexpr int kWorkers = 32;
  platform::ThreadQueueProvider threads;
  const auto pool = threads.global(platform::QualityOfService::userInitiated);
  DispatchGroup group;
  std::vector<int> results(kWorkers, 0);  // each slot written by one worker
  dispatch_test::EventCounter notified;
  int sumSeenByNotification = 0;
  const auto queue = std::make_shared<platform::SerialQueue>("group.notify");
  for (int i = 0; i < kWorkers; ++i) {
    group.enter();
    pool->post([&, i] {
      results[i] = i + 1;
      group.leave();
    });
  }
  group.notify(queue, [&] {
    for (int value : results) sumSeenByNotification += value;
    notified.raise();
  });
  ASSERT_TRUE(group.wait(test_support::kHangCeiling));
  int sum = 0;
  for (int value : results) sum += value;
  EXPECT_EQ(sum, kWorkers * (kWorkers + 1) / 2);
  ASSERT_TRUE(notified.awaitCount(1));
  EXPECT_EQ(sumSeenByNotification, sum);
}

TEST(DispatchGroupThreads, ConcurrentLeavesAcceptExactlyOnePerEnter) {
  constexpr int kThreads = 8;
  DispatchGroup group;
  for (int i = 0; i < kThreads; ++i) group.enter();
  std::vector<int> accepted(kThreads, 0);  // each slot written by one thread
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { accepted[i] = int{group.leave()} + int{group.leave()}; });
  }
  for (std::thread& thread : threads) thread.join();
  int total = 0;
  for (int count : accepted) total += count;
  EXPECT_EQ(total, kThreads);
  EXPECT_TRUE(group.wait(0ms));
  group.enter();
  EXPECT_FALSE(group.wait(0ms));
}

}  // namespace
