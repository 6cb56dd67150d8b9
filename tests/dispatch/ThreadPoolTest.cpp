#include "platform/dispatch/SerialQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Await.h"

namespace {

using namespace std::chrono_literals;
using platform::SerialQueue;

TEST(SerialQueueOrdering, KeepsEachProducersOrderAndRunsOneTaskAtATime) {
  constexpr int kProducers = 4;
  constexpr int kTasksEach = 500;
  std::vector<std::vector<int>> seen(kProducers);  // touched only by the queue's tasks
  int running = 0;                                 // tasks in progress, ditto
  int overlaps = 0;
  {
    SerialQueue queue("ordering");
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        for (int i = 0; i < kTasksEach; ++i) {
          queue.post([&, p, i] {
            overlaps += running++ > 0;
            seen[p].push_back(i);
            --running;
          });
        }
      });
    }
    for (std::thread& producer : producers) producer.join();
  }  // destruction runs every task already due
  EXPECT_EQ(overlaps, 0);
  for (int p = 0; p < kProducers; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kTasksEach));
    for (int i = 0; i < kTasksEach; ++i) EXPECT_EQ(seen[p][i], i);
  }
}

TEST(SerialQueueOrdering, DelayedTasksRunByDueTimeBehindImmediateOnes) {
  std::mutex mutex;
  std::vector<std::string> order;
  dispatch_test::EventCounter done;
  SerialQueue queue("delays");
  const auto record = [&](std::string name) {
    return [&, name] {
      {
        const std::lock_guard lock(mutex);
        order.push_back(name);
      }
      done.raise();
    };
  };
  queue.postAfter(40ms, record("late"));
  queue.postAfter(20ms, record("soon"));
  queue.post(record("now"));
  queue.postAfter(-1s, record("past"));
  ASSERT_TRUE(done.awaitCount(4));
  const std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"now", "past", "soon", "late"}));
}

TEST(SerialQueueThreads, IsCurrentOnlyInsideItsOwnTasks) {
  dispatch_test::EventCounter done;
  bool insideOwn = false;
  bool insideOther = true;
  SerialQueue first("first");
  SerialQueue second("second");
  EXPECT_FALSE(first.isCurrent());
  first.post([&] { insideOwn = first.isCurrent(); });
  second.post([&] {
    insideOther = first.isCurrent();
    done.raise();
  });
  first.post([&] { done.raise(); });
  ASSERT_TRUE(done.awaitCount(2));
  EXPECT_TRUE(insideOwn);
  EXPECT_FALSE(insideOther);
  EXPECT_EQ(first.label(), "first");
}

TEST(SerialQueueShutdown, RunsWhatIsDueAndDiscardsWhatIsNot) {
  int ran = 0;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool delayedRan = false;
  {
    SerialQueue queue("shutdown");
    for (int i = 0; i < 100; ++i) queue.post([&] { ++ran; });
    queue.postAfter(1h, [&, token] { delayedRan = true; });
    token.reset();
  }
  EXPECT_EQ(ran, 100);
  EXPECT_FALSE(delayedRan);
  EXPECT_TRUE(watch.expired());
}

TEST(SerialQueueShutdown, DestroyedFromItsOwnTaskItFinishesTheDueWorkWithoutJoiningItself) {
  dispatch_test::EventCounter posted;
  dispatch_test::EventCounter done;
  bool continuedAfterDestroying = false;
  bool laterRan = false;
  auto queue = std::make_unique<SerialQueue>("self");
  SerialQueue& self = *queue;
  self.post([&] {
    ASSERT_TRUE(posted.awaitCount(1));
    queue.reset();
    continuedAfterDestroying = true;
  });
  self.post([&] {
    laterRan = true;
    done.raise();
  });
  posted.raise();  // from here on only the queue's own tasks touch it
  ASSERT_TRUE(done.awaitCount(1));
  EXPECT_TRUE(continuedAfterDestroying);
  EXPECT_TRUE(laterRan);
}

TEST(ThreadPoolErrors, RefusesNoThreadsAndEmptyTasks) {
  EXPECT_THROW(platform::ThreadPool(0), std::invalid_argument);
  SerialQueue queue("errors");
  EXPECT_THROW(queue.post(nullptr), std::invalid_argument);
  EXPECT_THROW(queue.postAfter(1ms, nullptr), std::invalid_argument);
}

}  // namespace
