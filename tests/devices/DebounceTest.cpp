/*
 * Checks, in virtual time, that repeated taps on one key get through only once a full interval has
 * passed since the last tap that got through. A plain query gives just the verdict, while an
 * action, passed in directly or stored on a button with its target, is put on the main queue and
 * runs when that is drained. The tests therefore advance the clock, tap, and drain before they
 * count runs.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tools/DebounceManager.h"
#include "VirtualDevice.h"

namespace devices_test {
namespace {

using vantelle::ButtonDebounce;
using vantelle::DebounceManager;

class DebounceTest : public VirtualDeviceTest {
 protected:
  // Which of the taps at the given times pass, with `interval` seconds on `key`.
  std::vector<bool> tapsAt(const std::vector<double>& times, const std::string& key, double interval) {
    std::vector<bool> passed;
    for (double t : times) {
      // The times are absolute and must not go back: each step advances by the difference, so a
      // second call carries on where the first ended.
      advance(t - now());
      passed.push_back(debounce.shouldExecute(key, interval));
    }
    return passed;
  }

  DebounceManager debounce;
};

TEST_F(DebounceTest, IntervalCountsFromTheLastAllowedTapInclusively) {
  EXPECT_EQ(tapsAt({0, 0.4, 0.9, 1.0}, "flowRecordButton", 1.0), (std::vector<bool>{true, false, false, true}));
  // The last pass was at 1.0, so 1.99 is refused at 0.99 s, 2.0 passes at exactly 1 s, and 2.1
  // counts from 2.0.
  EXPECT_EQ(tapsAt({1.5, 1.99, 2.0, 2.1}, "flowRecordButton", 1.0), (std::vector<bool>{false, false, true, false}))
      << "refused taps neither run nor extend the interval";
  EXPECT_EQ(tapsAt({2.1}, "other", 1.0), std::vector<bool>{true}) << "keys do not affect each other";
  EXPECT_EQ(tapsAt({2.1, 2.1}, "zero", 0.0), (std::vector<bool>{true, true}));
}

TEST_F(DebounceTest, AnAllowedActionRunsLaterOnTheMainQueue) {
  int runs = 0;
  EXPECT_TRUE(debounce.executeIfAllowed("k", 1.0, [&runs] { ++runs; }));
  EXPECT_EQ(runs, 0) << "queued, not run at the call";
  EXPECT_FALSE(debounce.executeIfAllowed("k", 1.0, [&runs] { ++runs; }));
  main->drain();
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(debounce.executeIfAllowed("new", 1.0, {}), std::invalid_argument);
  EXPECT_TRUE(debounce.shouldExecute("new", 1.0)) << "a refused empty action records nothing";
}

struct Screen {
  std::vector<std::string> taps;
};

TEST_F(DebounceTest, ButtonFormPerformsItsStoredActionOnItsTarget) {
  ButtonDebounce button;
  EXPECT_EQ(button.debounceKey, "default");
  EXPECT_EQ(button.debounceInterval, 0.5);
  EXPECT_FALSE(button.debounceButtonTapped(debounce)) << "no target or action";

  auto screen = std::make_shared<Screen>();
  button.setTarget<Screen>(screen, [](Screen& s) { s.taps.push_back("record"); });
  std::vector<bool> passed;
  for (double t : {0.0, 0.3, 0.5, 0.7}) {
    advance(t - now());
    passed.push_back(button.debounceButtonTapped(debounce));
  }
  EXPECT_EQ(passed, (std::vector<bool>{true, false, true, false})) << "the tap without a target recorded nothing";
  main->drain();
  EXPECT_EQ(screen->taps, (std::vector<std::string>{"record", "record"}));

  button.debounceKey = "recordButton";
  // The new key has no tap recorded, so it passes although the old key last passed only 0.2 s ago.
  EXPECT_TRUE(button.debounceButtonTapped(debounce));
  screen.reset();
  main->drain();  // the queued action finds its target gone
  EXPECT_FALSE(button.debounceButtonTapped(debounce));
  // One second clears the 0.5 s interval, so the refusal below can come only from the lost target.
  advance(1);
  EXPECT_FALSE(button.debounceButtonTapped(debounce)) << "a target that is gone is no target";
}

}  // namespace
}  // namespace devices_test
