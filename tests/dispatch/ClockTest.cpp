#include "platform/dispatch/Clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/dispatch/ManualExecutor.h"

namespace {

using namespace std::chrono_literals;
using platform::WallTime;

const WallTime kStart{1700000000s};

TEST(VirtualClock, MovesSteadyAndWallTimeTogetherOnlyWhenAdvanced) {
  platform::VirtualClock clock(kStart, platform::TimeZone::fixed(8h));
  EXPECT_EQ(clock.now().time_since_epoch(), 0s);
  EXPECT_EQ(clock.wallNow(), kStart);
  EXPECT_EQ(clock.timeZone(), platform::TimeZone::fixed(8h));
  clock.advance(1500ms);
  EXPECT_EQ(clock.now().time_since_epoch(), 1500ms);
  EXPECT_DOUBLE_EQ(platform::secondsSince1970(clock.wallNow()), 1700000001.5);
  EXPECT_THROW(clock.advance(-1ns), std::invalid_argument);
  EXPECT_EQ(clock.now().time_since_epoch(), 1500ms);
}

TEST(WallTime, StoredDatesCountFromTheReferenceDate) {
  EXPECT_EQ(platform::secondsSinceReferenceDate(platform::WallTime{} + 978307200s), 0.0);
  EXPECT_DOUBLE_EQ(platform::secondsSinceReferenceDate(kStart + 1500ms), 721692801.5);
}

TEST(VirtualClock, IsTheClockAManualExecutorAdvances) {
  platform::ManualExecutor executor(kStart, platform::TimeZone::fixed(-5h));
  double wallAtTask = 0;
  executor.postAfter(10s, [&] { wallAtTask = platform::secondsSince1970(executor.clock().wallNow()); });
  executor.advance(1min);
  EXPECT_DOUBLE_EQ(wallAtTask, 1700000010.0);
  EXPECT_EQ(executor.clock().wallNow(), kStart + 1min);
  EXPECT_EQ(executor.clock().timeZone(), platform::TimeZone::fixed(-5h));
}

}  // namespace
