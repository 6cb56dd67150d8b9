#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tools/TimerManager.h"
#include "VirtualDevice.h"

namespace devices_test {
namespace {

using vantelle::TimerManager;

// Writes down the clock's calls, one text each: "00:00:01" for an update, "max" for the maximum.
class ClockListener final : public vantelle::TimerManagerDelegate {
 public:
  void timerDidUpdate(std::int64_t seconds, const std::string& formattedTime) override {
    EXPECT_EQ(vantelle::formattedRecordingTime(seconds), formattedTime);
    calls.push_back(formattedTime);
  }
  void timerDidReachMaxDuration() override { calls.push_back("max"); }

  std::vector<std::string> take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class RecordingClockTest : public VirtualDeviceTest {
 protected:
  std::shared_ptr<TimerManager> clock(std::int64_t maxDuration) {
    auto timer = TimerManager::make(maxDuration);
    timer->setDelegate(listener);
    return timer;
  }

  std::shared_ptr<ClockListener> listener = std::make_shared<ClockListener>();
};

TEST(RecordingTimeTest, HoursMinutesSecondsWithHoursNotWrapped) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "00:00:00"}, {59, "00:00:59"}, {61, "00:01:01"}, {3599, "00:59:59"},
      {3661, "01:01:01"}, {360000, "100:00:00"}, {360000 + 3599, "100:59:59"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(vantelle::formattedRecordingTime(seconds), text) << seconds;
}

TEST_F(RecordingClockTest, TicksEverySecondAndReachesTheMaximumOnThe45thTick) {
  auto timer = clock(45);
  timer->start();
  advance(0.999);
  EXPECT_TRUE(listener->calls.empty()) << "the first tick comes one second after the start";
  advance(43.001);
  EXPECT_EQ(listener->calls.size(), 44u);
  EXPECT_EQ(listener->take().back(), "00:00:44");
  advance(1);
  EXPECT_EQ(listener->take(), (Calls{"00:00:45", "max"}));
  advance(1);
  EXPECT_EQ(listener->take(), (Calls{"00:00:46", "max"})) << "every later tick while it runs";
  timer->stop();
  EXPECT_EQ(timer->seconds(), 0);
  advance(10);
  EXPECT_TRUE(listener->calls.empty());
}

TEST_F(RecordingClockTest, WithoutMaximumItNeverInterrupts) {
  for (std::int64_t maxDuration : {0, -5}) {
    auto timer = clock(maxDuration);
    timer->start();
    advance(200);
    const Calls calls = listener->take();
    EXPECT_EQ(calls.size(), 200u);
    EXPECT_EQ(calls.back(), "00:03:20");
  }
}

TEST_F(RecordingClockTest, RestartBeginsAgainAtOneSecond) {
  auto timer = clock(0);
  timer->start();
  advance(2.5);
  timer->stop();
  advance(0.2);
  timer->start();
  advance(0.9);
  EXPECT_EQ(listener->take(), (Calls{"00:00:01", "00:00:02"}));
  advance(0.1);
  EXPECT_EQ(listener->take(), Calls{"00:00:01"});
  timer->start();
  advance(1);
  EXPECT_EQ(listener->take(), Calls{"00:00:01"}) << "start on a running clock restarts it";
}

TEST_F(RecordingClockTest, StopsWhenDestroyedAndTicksWithoutADelegate) {
  auto timer = clock(3);
  timer->setDelegate({});
  timer->start();
  advance(5);
  EXPECT_EQ(timer->seconds(), 5);
  timer->setDelegate(listener);
  timer.reset();
  advance(5);
  EXPECT_TRUE(listener->calls.empty());
}

}  // namespace
}  // namespace devices_test
