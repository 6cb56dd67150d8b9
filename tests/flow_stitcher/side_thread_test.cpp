// Work handed to the frame thread's side thread or shared with it; run under ThreadSanitizer too.
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "flow/src/stitch/side_thread.h"

namespace lindqor {
namespace {

// Work shared with the side thread whose calling thread's run waits until the side thread's run
// begins, so that both runs happen: `own` on the calling thread, `beside` on the side thread.
void shareWithBothRuns(SideThread& side, std::function<void()> own, std::function<void()> beside) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> side_began{false};
  side.share([&] {
    if (std::this_thread::get_id() == caller) {
      while (!side_began) std::this_thread::yield();
      own();
    } else {
      side_began = true;
      beside();
    }
  });
}

TEST(SideThread, SharesWorkWithTheCallerAndReturnsWhenBothRunsAreDone) {
  SideThread side;
  for (int round = 0; round < 50; ++round) {
    std::atomic<bool> caller_done{false};
    int side_result = 0;
    shareWithBothRuns(
        side, [&] { caller_done = true; },
        [&] {
          while (!caller_done) std::this_thread::yield();  // ends after the caller's run
          side_result = round + 1;
        });
    EXPECT_EQ(side_result, round + 1);
  }
}

TEST(SideThread, PassesOnWhatARunThrows) {
  SideThread side;
  const auto message = [&](std::function<void()> own, std::function<void()> beside) {
    try {
      shareWithBothRuns(side, own, beside);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  const auto fine = [] {};
  EXPECT_EQ(message(fine, [] { throw std::runtime_error("side"); }), "side");
  EXPECT_EQ(message([] { throw std::runtime_error("own"); }, fine), "own");
  EXPECT_EQ(message([] { throw std::runtime_error("own"); }, [] { throw std::runtime_error("side"); }), "own");
  EXPECT_EQ(message(fine, fine), "");  // a failure is not carried into the next round
}

TEST(SideThread, RunsAHandedTaskAfterTheCallerGoesOnAndPassesOnWhatItThrows) {
  SideThread side;
  side.finish();  // none pending
  for (int round = 0; round < 50; ++round) {
    int result = 0;
    std::thread::id task_thread;
    side.hand([&] {
      result = round + 1;
      task_thread = std::this_thread::get_id();
    });
    side.finish();
    EXPECT_EQ(result, round + 1);
    EXPECT_NE(task_thread, std::this_thread::get_id());
  }
  side.hand([] { throw std::runtime_error("side"); });
  EXPECT_THROW(side.finish(), std::runtime_error);
  EXPECT_NO_THROW(side.finish());  // passed on once
}

TEST(SideThread, AWithdrawnTaskNeverRunsAndOneBegunIsWaitedFor) {
  SideThread side;
  // A task the side thread has begun cannot be taken back: finish waits for it.
  std::mutex gate;
  std::unique_lock closed(gate);
  std::atomic<bool> began{false}, ended{false};
  side.hand([&] {
    began = true;
    std::lock_guard pass(gate);
    ended = true;
  });
  while (!began) std::this_thread::yield();
  EXPECT_FALSE(side.withdraw());
  closed.unlock();
  side.finish();
  EXPECT_TRUE(ended);
  // Taken back at once, a task is either withdrawn and never runs, or was begun and is waited for.
  int withdrawn = 0;
  for (int round = 0; round < 200; ++round) {
    std::atomic<bool> ran{false};
    side.hand([&] { ran = true; });
    if (side.withdraw()) {
      ++withdrawn;
      side.finish();
      side.hand([] {});  // the thread takes up the next task, not the withdrawn one
      side.finish();
      EXPECT_FALSE(ran);
    } else {
      side.finish();
      EXPECT_TRUE(ran);
    }
  }
  RecordProperty("withdrawn", withdrawn);
}

}  // namespace
}  // namespace lindqor
