#include "platform/dispatch/Timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "Await.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/SerialQueue.h"

namespace {

using namespace std::chrono_literals;
using platform::ManualExecutor;
using platform::Timer;

int msNow(const ManualExecutor& executor) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(executor.clock().now().time_since_epoch()).count());
}

struct ScheduleCase {
  const char* title;             // what the case shows
  bool repeats;                  // repeating or one-shot
  int periodMs;                  // delay or interval
  int advanceMs;                 // virtual time to pass
  std::vector<int> firingsAtMs;  // expected virtual times of the firings
  bool validAfter;               // isValid() at the end
};

const ScheduleCase kScheduleCases[] = {
    {"one-shot fires once at its delay", false, 100, 250, {100}, false},
    {"one-shot not yet due", false, 100, 99, {}, true},
    {"one-shot with no delay fires on the next drain", false, 0, 0, {0}, false},
    {"repeating fires at each multiple of the interval", true, 100, 350, {100, 200, 300}, true},
    {"repeating fires on the boundary itself", true, 1000, 1000, {1000}, true},
    {"recording clock: one tick per second", true, 1000, 5500, {1000, 2000, 3000, 4000, 5000}, true},
};

TEST(TimerSchedule, FiresAtTheExpectedVirtualTimes) {
  for (const ScheduleCase& c : kScheduleCases) {
    SCOPED_TRACE(c.title);
    ManualExecutor executor;
    std::vector<int> firings;
    const auto period = std::chrono::milliseconds{c.periodMs};
    const auto record = [&] { firings.push_back(msNow(executor)); };
    Timer timer = c.repeats ? Timer::repeating(executor, period, record) : Timer::once(executor, period, record);
    executor.advance(std::chrono::milliseconds{c.advanceMs});
    EXPECT_EQ(firings, c.firingsAtMs);
    EXPECT_EQ(timer.isValid(), c.validAfter);
  }
}

// An executor that only records what is posted, so a test can run a firing late.
class RecordingExecutor final : public platform::Executor {
 public:
  void post(platform::Task task) override { postAfter(platform::Duration::zero(), std::move(task)); }
  void postAfter(platform::Duration delay, platform::Task task) override {
    dues.push_back(clock_.now() + delay);
    tasks.push_back(std::move(task));
  }
  bool isCurrent() const override { return true; }
  const platform::Clock& clock() const override { return clock_; }
  void advance(platform::Duration by) { clock_.advance(by); }

  std::vector<platform::SteadyTime> dues;  // due time of each post
  std::vector<platform::Task> tasks;       // each post, in order

 private:
  platform::VirtualClock clock_;
};

TEST(TimerSchedule, ALateFiringSkipsTheMissedTicksInsteadOfBursting) {
  RecordingExecutor executor;
  int fired = 0;
  Timer timer = Timer::repeating(executor, 100ms, [&] { ++fired; });
  ASSERT_EQ(executor.dues.size(), 1u);
  EXPECT_EQ(executor.dues[0].time_since_epoch(), 100ms);
  executor.advance(350ms);  // the executor was busy through the ticks at 100, 200 and 300
  executor.tasks[0]();
  EXPECT_EQ(fired, 1);
  ASSERT_EQ(executor.dues.size(), 2u);
  EXPECT_EQ(executor.dues[1].time_since_epoch(), 400ms);
}

struct StopCase {
  const char* title;             // what the case shows
  int stopAtFiring;              // the firing whose task stops the timer; 0: stopped from outside at 150 ms
  bool byDestroying;             // destroy the Timer object instead of calling invalidate
  std::vector<int> firingsAtMs;  // expected over 1 s
};

const StopCase kStopCases[] = {
    {"invalidated from outside", 0, false, {100}},
    {"destroyed from outside", 0, true, {100}},
    {"invalidated by its own task", 2, false, {100, 200}},
    {"destroyed by its own task", 3, true, {100, 200, 300}},
};

TEST(TimerStop, NoFiringAfterTheTimerIsStopped) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.title);
    ManualExecutor executor;
    std::vector<int> firings;
    auto timer = std::make_unique<Timer>();
    const auto stop = [&] {
      if (c.byDestroying) timer.reset();
      else timer->invalidate();
    };
    *timer = Timer::repeating(executor, 100ms, [&] {
      firings.push_back(msNow(executor));
      if (static_cast<int>(firings.size()) == c.stopAtFiring) stop();
    });
    if (c.stopAtFiring == 0) {
      executor.advance(150ms);
      stop();
    }
    executor.advance(1s);
    EXPECT_EQ(firings, c.firingsAtMs);
    if (timer) {
      EXPECT_FALSE(timer->isValid());
    }
  }
}

TEST(TimerStop, ReplacingATimerStopsTheOldOneAndMovingKeepsItRunning) {
  ManualExecutor executor;
  int oldFirings = 0;
  int newFirings = 0;
  Timer timer = Timer::repeating(executor, 100ms, [&] { ++oldFirings; });
  Timer moved = std::move(timer);
  EXPECT_FALSE(timer.isValid());
  executor.advance(100ms);
  EXPECT_EQ(oldFirings, 1);
  moved = Timer::once(executor, 50ms, [&] { ++newFirings; });
  executor.advance(1s);
  EXPECT_EQ(oldFirings, 1);
  EXPECT_EQ(newFirings, 1);
}

TEST(TimerStop, InvalidatingReleasesTheTasksCaptures) {
  ManualExecutor executor;
  auto owner = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owner;
  Timer timer = Timer::once(executor, 60s, [owner] { ++*owner; });
  owner.reset();
  EXPECT_FALSE(watch.expired());
  timer.invalidate();
  EXPECT_TRUE(watch.expired());
  timer.invalidate();  // a second stop is harmless
}

TEST(TimerErrors, RefusesAnIntervalThatWouldSpinAndAnEmptyTask) {
  ManualExecutor executor;
  EXPECT_THROW(Timer::repeating(executor, 0ms, [] {}), std::invalid_argument);
  EXPECT_THROW(Timer::repeating(executor, -1ms, [] {}), std::invalid_argument);
  EXPECT_THROW(Timer::once(executor, 1ms, nullptr), std::invalid_argument);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(TimerThreads, RepeatsOnASerialQueueUntilInvalidatedFromAnotherThread) {
  dispatch_test::EventCounter firings;
  dispatch_test::EventCounter drained;
  dispatch_test::EventCounter later;
  bool onQueue = true;  // written by the firings only
  platform::SerialQueue queue("timer.test");
  Timer timer = Timer::repeating(queue, 1ms, [&] {
    onQueue = onQueue && queue.isCurrent();
    firings.raise();
  });
  ASSERT_TRUE(firings.awaitCount(3));
  timer.invalidate();
  queue.post([&] { drained.raise(); });  // behind a firing that may have been running
  ASSERT_TRUE(drained.awaitCount(1));
  const int stoppedAt = firings.count();
  queue.postAfter(5ms, [&] { later.raise(); });
  ASSERT_TRUE(later.awaitCount(1));
  EXPECT_EQ(firings.count(), stoppedAt);
  EXPECT_TRUE(onQueue);
}

}  // namespace
