#include "platform/dispatch/ManualExecutor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::ManualExecutor;

// A task to post: its delay, its name, and the tasks it posts when it runs.
struct Post {
  int delayMs;             // relative to the virtual time at posting
  std::string name;        // recorded when it runs
  std::vector<Post> then;  // posted by this task while it runs
};

// A task that ran: its name and the virtual time at which it ran.
struct Ran {
  std::string name;  // the Post's name
  int atMs;          // virtual milliseconds since the start
  bool operator==(const Ran&) const = default;
};

struct OrderingCase {
  const char* title;        // what the case shows
  std::vector<Post> posts;  // posted before the step
  int advanceMs;            // the step; zero is a drain
  std::vector<Ran> runs;    // expected, in order
};

void post(ManualExecutor& executor, const Post& task, std::vector<Ran>& runs) {
  executor.postAfter(std::chrono::milliseconds{task.delayMs}, [&executor, &runs, task] {
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(executor.clock().now().time_since_epoch());
    runs.push_back({task.name, static_cast<int>(at.count())});
    for (const Post& next : task.then) post(executor, next, runs);
  });
}

const OrderingCase kOrderingCases[] = {
    {"posts run in posting order", {{0, "a", {}}, {0, "b", {}}, {0, "c", {}}}, 0, {{"a", 0}, {"b", 0}, {"c", 0}}},
    {"delays sort by due time", {{30, "a", {}}, {10, "b", {}}, {20, "c", {}}}, 30, {{"b", 10}, {"c", 20}, {"a", 30}}},
    {"equal due times keep posting order", {{10, "a", {}}, {10, "b", {}}, {0, "c", {}}}, 10,
     {{"c", 0}, {"a", 10}, {"b", 10}}},
    {"a drain leaves future work pending", {{0, "a", {}}, {1, "b", {}}}, 0, {{"a", 0}}},
    {"work beyond the step stays pending", {{10, "a", {}}, {50, "b", {}}}, 20, {{"a", 10}}},
    {"a negative delay means now", {{-5, "a", {}}}, 0, {{"a", 0}}},
    {"work posted during a drain runs in it, behind queued work",
     {{0, "a", {{0, "a1", {{0, "a2", {}}}}}}, {0, "b", {}}}, 0, {{"a", 0}, {"b", 0}, {"a1", 0}, {"a2", 0}}},
    {"work posted for later runs at its time within the same step",
     {{10, "a", {{5, "a1", {}}}}, {12, "b", {}}}, 20, {{"a", 10}, {"b", 12}, {"a1", 15}}},
    {"work posted for after the step waits", {{10, "a", {{15, "a1", {}}}}}, 20, {{"a", 10}}},
};

TEST(ManualExecutorOrdering, RunsEachCaseInOrderAndSettlesAtTheEnd) {
  for (const OrderingCase& c : kOrderingCases) {
    SCOPED_TRACE(c.title);
    ManualExecutor executor;
    std::vector<Ran> runs;
    for (const Post& task : c.posts) post(executor, task, runs);
    EXPECT_EQ(executor.advance(std::chrono::milliseconds{c.advanceMs}), c.runs.size());
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(executor.clock().now().time_since_epoch(), std::chrono::milliseconds{c.advanceMs});
  }
}

TEST(ManualExecutorOrdering, ConsecutiveStepsContinueTheSameTimeline) {
  ManualExecutor executor;
  std::vector<Ran> runs;
  post(executor, {25, "a", {}}, runs);
  post(executor, {5, "b", {}}, runs);
  EXPECT_EQ(executor.advance(10ms), 1u);
  EXPECT_EQ(executor.advance(10ms), 0u);
  EXPECT_EQ(executor.pendingCount(), 1u);
  EXPECT_EQ(executor.advance(5ms), 1u);
  EXPECT_EQ(runs, (std::vector<Ran>{{"b", 5}, {"a", 25}}));
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(ManualExecutorOrdering, ATaskThatAdvancesTimeNeverMovesItBackwards) {
  ManualExecutor executor;
  std::vector<Ran> runs;
  executor.postAfter(10ms, [&] { executor.advance(30ms); });
  post(executor, {20, "b", {}}, runs);
  post(executor, {50, "c", {}}, runs);
  executor.advance(50ms);
  EXPECT_EQ(runs, (std::vector<Ran>{{"b", 20}, {"c", 50}}));
  EXPECT_EQ(executor.clock().now().time_since_epoch(), 50ms);
}

TEST(ManualExecutorThreads, IsCurrentOnlyOnTheOwningThreadInsideAndOutsideADrain) {
  ManualExecutor executor;
  EXPECT_TRUE(executor.isCurrent());
  bool insideDrain = false;
  executor.post([&] { insideDrain = executor.isCurrent(); });
  executor.drain();
  EXPECT_TRUE(insideDrain);
  bool onOtherThread = true;
  std::thread([&] { onOtherThread = executor.isCurrent(); }).join();
  EXPECT_FALSE(onOtherThread);
}

TEST(ManualExecutorThreads, AcceptsPostsFromOtherThreadsAndRunsThemOnTheOwner) {
  ManualExecutor executor;
  std::thread::id ranOn;
  std::thread([&] { executor.post([&] { ranOn = std::this_thread::get_id(); }); }).join();
  EXPECT_EQ(executor.drain(), 1u);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(ManualExecutorErrors, RefusesMisuseWithAClearError) {
  ManualExecutor executor;
  EXPECT_THROW(executor.advance(-1ms), std::invalid_argument);
  EXPECT_THROW(executor.post(nullptr), std::invalid_argument);
  bool drainedElsewhere = false;
  std::thread([&] {
    try {
      executor.drain();
    } catch (const std::logic_error&) {
      drainedElsewhere = true;
    }
  }).join();
  EXPECT_TRUE(drainedElsewhere);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(ManualExecutorErrors, ATaskThatThrowsStopsTheStepAndLeavesTheRestPending) {
  ManualExecutor executor;
  std::vector<Ran> runs;
  executor.postAfter(10ms, [] { throw std::runtime_error("task failed"); });
  post(executor, {20, "b", {}}, runs);
  EXPECT_THROW(executor.advance(30ms), std::runtime_error);
  EXPECT_EQ(executor.clock().now().time_since_epoch(), 10ms);
  EXPECT_EQ(executor.advance(20ms), 1u);
  EXPECT_EQ(runs, (std::vector<Ran>{{"b", 20}}));
}

}  // namespace
