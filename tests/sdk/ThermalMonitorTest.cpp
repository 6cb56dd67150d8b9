#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Tools/ThermalMonitor.h"
#include "platform/foundation/ThermalScript.h"

namespace vantelle {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using Level = ThermalMonitor::ThermalLevel;

class ThermalMonitorTest : public ::testing::Test {
 protected:
  platform::NotificationCenter center;
  platform::ThermalStateSource source{center};
  ThermalMonitor monitor{source, center};
};

TEST_F(ThermalMonitorTest, SeriousReachesTheListenerAsSerious) {
  std::vector<Level> levels;
  monitor.setOnThermalStateChange([&levels](Level level) { levels.push_back(level); });
  CaptureStdout();
  source.setThermalState(platform::ThermalState::serious);
  source.setThermalState(platform::ThermalState{7});
  source.setThermalState(platform::ThermalState::critical);
  EXPECT_EQ(GetCapturedStdout(),
            "Thermal state changed: 2\nThermal state changed: 7\nThermal state changed: 3\n");
  EXPECT_EQ(levels, (std::vector<Level>{Level::serious, Level::nominal, Level::critical}));
  EXPECT_EQ(rawValue(levels.front()), "SERIOUS");
}

TEST_F(ThermalMonitorTest, WithoutListenerOnlyTheConsoleLine) {
  CaptureStdout();
  source.setThermalState(platform::ThermalState::fair);
  EXPECT_EQ(GetCapturedStdout(), "Thermal state changed: 1\n");
}

TEST_F(ThermalMonitorTest, ListenerMayChangeWhileChangesArriveFromAnotherThread) {
  constexpr int kChanges = 200;
  std::vector<platform::ThermalStep> steps;
  std::string expectedLines;
  for (int i = 0; i < kChanges; ++i) {
    const auto state = i % 2 ? platform::ThermalState::fair : platform::ThermalState::serious;
    steps.push_back({{}, state});
    expectedLines += "Thermal state changed: " + std::to_string(static_cast<int>(state)) + "\n";
  }
  std::mutex mutex;
  std::vector<std::pair<int, Level>> delivered;  // listener number, level; in delivery order
  const auto listener = [&](int number) {
    return [&, number](Level level) {
      const std::lock_guard lock(mutex);
      delivered.emplace_back(number, level);
    };
  };
  CaptureStdout();
  {
    platform::ThermalScript script(source, steps);
    for (int i = 0; i < kChanges; ++i) {
      monitor.setOnThermalStateChange(listener(i));
      monitor.setOnThermalStateChange({});
    }
    script.wait();
  }
  EXPECT_EQ(GetCapturedStdout(), expectedLines) << "every change printed once, in order";
  int last = -1;
  for (const auto& [number, level] : delivered) {
    EXPECT_GE(number, last) << "a replaced listener was called after its successor";
    EXPECT_TRUE(level == Level::serious || level == Level::fair);
    last = number;
  }

  monitor.setOnThermalStateChange(listener(kChanges));
  delivered.clear();
  CaptureStdout();
  source.setThermalState(platform::ThermalState::critical);
  GetCapturedStdout();
  EXPECT_EQ(delivered, (std::vector<std::pair<int, Level>>{{kChanges, Level::critical}}));
}

}  // namespace
}  // namespace vantelle
