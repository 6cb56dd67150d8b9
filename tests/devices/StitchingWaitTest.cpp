/*
 * Checks a watch over a pending task that reports a long wait after 10 s and a time-out after 60
 * s, unless it is cancelled first. Each test starts the watch, moves virtual time to just before
 * or exactly onto a limit and compares the recorded reports. Cancelling returns the milliseconds
 * since the latest start, or 0 when no watch is running.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tools/DelayedTaskManager.h"
#include "VirtualDevice.h"

namespace devices_test {
namespace {

using vantelle::DelayedTaskManager;

// Writes down the watch's reports with the virtual time they came at.
class WaitListener final : public vantelle::DelayedTaskManagerDelegate {
 public:
  // The milliseconds are the elapsed time the watch passes on, not a clock reading of the
  // listener's own.
  struct Report {
    std::string what;
    std::int64_t milliseconds;
    friend bool operator==(const Report&, const Report&) = default;
  };
  void delayedTaskDidReachLongWait(std::int64_t elapsed) override { reports.push_back({"longWait", elapsed}); }
  void delayedTaskDidTimeout(std::int64_t elapsed) override { reports.push_back({"timeout", elapsed}); }

  std::vector<Report> reports;
};

using Reports = std::vector<WaitListener::Report>;

class StitchingWaitTest : public VirtualDeviceTest {
 protected:
  void SetUp() override { watch->setDelegate(listener); }

  std::shared_ptr<DelayedTaskManager> watch = DelayedTaskManager::make(10.0, 60.0);
  std::shared_ptr<WaitListener> listener = std::make_shared<WaitListener>();
};

TEST_F(StitchingWaitTest, AResultAfterFourAndAHalfSecondsEndsTheWatchSilently) {
  // Were these 3 s counted, the cancel below would return 7500.
  advance(3);  // the watch measures from its own start
  watch->startDelayedTask();
  advance(4.5);
  EXPECT_EQ(watch->cancelDelayedTask(), 4500);
  // Goes past both limits, so a report left pending by the cancel would show.
  advance(100);
  EXPECT_TRUE(listener->reports.empty());
  EXPECT_EQ(watch->cancelDelayedTask(), 0) << "no watch";
}

TEST_F(StitchingWaitTest, LongWaitAtTenSecondsAndTimeOutAtSixtyExactly) {
  watch->startDelayedTask();
  advance(9.999);
  EXPECT_TRUE(listener->reports.empty());
  advance(0.001);
  EXPECT_EQ(listener->reports, (Reports{{"longWait", 10000}}));
  advance(49.999);
  EXPECT_EQ(listener->reports.size(), 1u) << "the long wait leaves the watch running";
  advance(0.001);
  EXPECT_EQ(listener->reports, (Reports{{"longWait", 10000}, {"timeout", 60000}}));
  advance(1);
  EXPECT_EQ(watch->cancelDelayedTask(), 0) << "a result after the time-out: the watch had ended";
}

// At 16 s after the first start its long wait would be overdue, yet the second start is only 8 s
// old; the one report comes 2 s later, at 10 s of the second.
TEST_F(StitchingWaitTest, ASecondStartRestartsFromZeroWithoutReportingTheFirst) {
  watch->startDelayedTask();
  advance(8);
  watch->startDelayedTask();
  advance(8);
  EXPECT_TRUE(listener->reports.empty());
  advance(2);
  EXPECT_EQ(listener->reports, (Reports{{"longWait", 10000}}));
  EXPECT_EQ(watch->cancelDelayedTask(), 10000);
  advance(60);
  EXPECT_EQ(listener->reports.size(), 1u);
}

TEST_F(StitchingWaitTest, MillisecondsAreTruncatedAndNothingComesOnceTheWatchIsGone) {
  watch->startDelayedTask();
  // 4500.999 ms, which rounding would turn into 4501.
  main->advance(std::chrono::microseconds(4'500'999));
  EXPECT_EQ(watch->cancelDelayedTask(), 4500);
  watch->startDelayedTask();
  // Destroyed while running, with both reports still to come.
  watch.reset();
  advance(100);
  EXPECT_TRUE(listener->reports.empty());
}

}  // namespace
}  // namespace devices_test
