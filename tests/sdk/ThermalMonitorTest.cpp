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
  std::vector<platform::ThermalStep> steps;
  for (int i = 0; i < 200; ++i)
    steps.push_back({{}, i % 2 ? platform::ThermalState::fair : platform::ThermalState::serious});
  CaptureStdout();
  {
    platform::ThermalScript script(source, steps);
    for (int i = 0; i < 200; ++i) {
      monitor.setOnThermalStateChange([](Level) {});
      monitor.setOnThermalStateChange({});
    }
    script.wait();
  }
  GetCapturedStdout();
}

}  // namespace
}  // namespace vantelle
