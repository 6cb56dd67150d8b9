// Two stages side by side on the frame thread and its side thread; run under ThreadSanitizer too.
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "flow/src/stitch/side_thread.h"

namespace lindqor {
namespace {

TEST(SideThread, RunsBothStagesOnTwoThreadsAndReturnsWhenBothAreDone) {
  SideThread side;
  for (int round = 0; round < 50; ++round) {
    int task_result = 0;
    int own_result = 0;
    std::thread::id task_thread;
    side.runBeside(
        [&] {
          task_result = round + 1;
          task_thread = std::this_thread::get_id();
        },
        [&] { own_result = round + 2; });
    EXPECT_EQ(task_result, round + 1);
    EXPECT_EQ(own_result, round + 2);
    EXPECT_NE(task_thread, std::this_thread::get_id());
  }
}

TEST(SideThread, PassesOnWhatAStageThrows) {
  SideThread side;
  const auto message = [&](std::function<void()> task, std::function<void()> own) {
    try {
      side.runBeside(task, own);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  const auto fine = [] {};
  EXPECT_EQ(message([] { throw std::runtime_error("side"); }, fine), "side");
  EXPECT_EQ(message(fine, [] { throw std::runtime_error("own"); }), "own");
  EXPECT_EQ(message([] { throw std::runtime_error("side"); }, [] { throw std::runtime_error("own"); }), "own");
  EXPECT_EQ(message(fine, fine), "");  // a failure is not carried into the next round
}

}  // namespace
}  // namespace lindqor
