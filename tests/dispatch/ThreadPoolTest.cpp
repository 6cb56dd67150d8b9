#include "platform/dispatch/SerialQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
  // When each task falls due lies between the clock's readings around its post (a negative delay
  // is none): a task due for sure before another runs before it, however long the posts took.
  struct Posted {
    std::string name;
    std::chrono::steady_clock::time_point earliest, latest;
  };
  std::vector<Posted> posted;
  const auto post = [&](std::string name, std::chrono::milliseconds delay) {
    const auto before = std::chrono::steady_clock::now();
    queue.postAfter(delay, record(name));
    const auto after = std::chrono::steady_clock::now();
    const auto wait = std::max(delay, 0ms);
    posted.push_back({name, before + wait, after + wait});
  };
  post("late", 40ms);
  post("soon", 20ms);
  post("now", 0ms);
  post("past", -1000ms);
  ASSERT_TRUE(done.awaitCount(4));
  const std::lock_guard lock(mutex);
  ASSERT_EQ(order.size(), 4u);
  const auto ranAt = [&](const std::string& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
  int ordered = 0;
  for (const Posted& first : posted) {
    for (const Posted& second : posted) {
      if (first.latest >= second.earliest) continue;
      ++ordered;
      EXPECT_LT(ranAt(first.name), ranAt(second.name)) << first.name << " falls due before " << second.name;
    }
  }
  EXPECT_GE(ordered, 1);
  // Unless the posts took longer than 20 ms, that makes the order now, past, soon, late.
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
