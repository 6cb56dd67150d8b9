#include "platform/foundation/ThermalScript.h"
#include "platform/foundation/ThermalState.h"

#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::chrono_literals;

// What one observer of the change notification saw.
struct Heard {
  int posted;              // the state in the user info
  ThermalState current;    // the source's state read inside the handler
  std::thread::id thread;  // where the handler ran
};

class ThermalStateTest : public testing::Test {
protected:
  ThermalStateTest() {
    center.addObserver(ThermalStateSource::didChangeNotification, &source,
                       [this](const Notification& n) {
                         heard.push_back({n.userInfo.at("thermalState").get<int>(), source.thermalState(),
                                          std::this_thread::get_id()});
                       });
  }
  std::vector<int> postedStates() const {
    std::vector<int> states;
    for (const auto& h : heard) states.push_back(h.posted);
    return states;
  }

  NotificationCenter center;
  ThermalStateSource source{center};
  std::vector<Heard> heard;
};

TEST_F(ThermalStateTest, PostsEachChangeOnce) {
  EXPECT_EQ(source.thermalState(), ThermalState::nominal);
  for (auto state : {ThermalState::nominal, ThermalState::fair, ThermalState::fair, ThermalState::serious,
                     ThermalState::nominal, ThermalState{7}}) {
    source.setThermalState(state);
  }
  EXPECT_EQ(postedStates(), (std::vector<int>{1, 2, 0, 7}));
  EXPECT_EQ(source.thermalState(), ThermalState{7});
}

TEST_F(ThermalStateTest, ScriptPostsItsChangesInOrderFromItsOwnThread) {
  ThermalScript script(source, {{0ms, ThermalState::fair},
                                {1ms, ThermalState::serious},
                                {0ms, ThermalState::critical},
                                {0ms, ThermalState::nominal}});
  script.wait();
  EXPECT_EQ(postedStates(), (std::vector<int>{1, 2, 3, 0}));
  for (const auto& h : heard) {
    EXPECT_EQ(static_cast<int>(h.current), h.posted);
    EXPECT_NE(h.thread, std::this_thread::get_id());
    EXPECT_EQ(h.thread, heard[0].thread);
  }
}

TEST_F(ThermalStateTest, DestroyingAScriptDropsTheStepsNotYetPlayed) {
  std::promise<void> firstChange;
  const auto token = center.addObserver(ThermalStateSource::didChangeNotification, nullptr,
                                        [&](const Notification&) { firstChange.set_value(); });
  {
    ThermalScript script(source, {{0ms, ThermalState::serious}, {24h, ThermalState::critical}});
    firstChange.get_future().wait();
    center.removeObserver(token);
  }  // returns without waiting a day
  EXPECT_EQ(postedStates(), std::vector<int>{2});
  EXPECT_EQ(source.thermalState(), ThermalState::serious);
}

}  // namespace
}  // namespace platform
