#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tools/TimerManager.h"
#include "VirtualDevice.h"
#include "platform/devices/DeviceTimeClock.h"
#include "platform/dispatch/ClockedExecutor.h"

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

// A replayed phone on a machine five times too slow for its consumer: the camera plays a frame every
// thirtieth of a second of play time, and the consumer takes five times that to be done with it, so
// the replay stands at each next frame meanwhile. The main queue measures on the phone's time, as the
// demo host's does: the recording's limit comes at 45 s of play time, not of the machine's time.
class SlowReplayTest : public RecordingClockTest {
 protected:
  static constexpr double kFrame = 1.0 / 30;

  // Plays frames for `seconds` of virtual time.
  void playFor(double seconds) {
    for (const double end = now() + seconds; now() < end - 1e-9;) {
      replay->resume();  // the consumer is done with the frame before
      replay->holdAt(replay->now() + after(kFrame));
      advance(5 * kFrame);
    }
  }
  double played() const { return std::chrono::duration<double>(replay->now()).count(); }

  std::shared_ptr<platform::ReplayClock> replay = std::make_shared<platform::ReplayClock>(main->clock());
  std::shared_ptr<platform::DeviceTimeClock> phoneTime = std::make_shared<platform::DeviceTimeClock>(main->clock());
  platform::ScopedMainExecutor phoneScope{std::make_shared<platform::ClockedExecutor>(main, phoneTime)};
};

TEST_F(SlowReplayTest, TheRecordingLimitCountsPlayTimeNotTheMachines) {
  phoneTime->follow(replay);
  auto timer = clock(45);
  replay->startPlaying();
  timer->start();
  playFor(46);
  EXPECT_NEAR(played(), 9.2, 0.1);
  Calls calls = listener->take();
  EXPECT_EQ(calls.size(), 9u) << "a tick a second of play time";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "max"), 0) << "45 s of the machine's time are only 9 s of the walk";
  playFor(5 * (44.9 - played()));
  EXPECT_EQ(timer->seconds(), 44);
  EXPECT_EQ(std::count(listener->calls.begin(), listener->calls.end(), "max"), 0);
  listener->take();
  playFor(5 * (45.05 - played()));
  EXPECT_EQ(listener->take(), (Calls{"00:00:45", "max"})) << "the limit comes at 45 s of play time";
}

}  // namespace
}  // namespace devices_test
