#pragma once

#include <string>
#include <vector>

#include "Proxy/StitchMotionProxy.h"

namespace devices_test {

// Writes down the stability tracker's reports, one word each.
class RecordingMotionProxy final : public vantelle::StitchMotionProxy {
 public:
  void overYawLimit(double, double) override { reports.push_back("overYawLimit"); }
  void overPitchLimit(double, double) override { reports.push_back("overPitchLimit"); }
  void overYawAndPitchLimit(double yawRotation, double pitchRotation, bool isStable) override {
    reports.push_back("over");
    yaw = yawRotation;
    pitch = pitchRotation;
    stableRotation = isStable;
  }
  void angleAdapted() override { reports.push_back("adapted"); }
  void stable() override { reports.push_back("stable"); }
  void unStable() override { reports.push_back("unStable"); }

  // The reports so far, and none from now on.
  std::vector<std::string> take() { return std::exchange(reports, {}); }

  std::vector<std::string> reports;
  double yaw = 0;  // of the last "over", radians
  double pitch = 0;
  bool stableRotation = false;
};

}  // namespace devices_test
