// A recorded pitch to 50 degrees and back, written by the shelf simulator and replayed through the motion
// monitor and the stability tracker: their reports must be what the path's own tilts predict.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingMotionProxy.h"
#include "Tools/MotionMonitor.h"
#include "Tools/StitchMotion.h"
#include "VirtualDevice.h"
#include "foundation/TempFolder.h"
#include "platform/devices/ReplayMotionSource.h"
#include "shelfsim/motion.h"
#include "shelfsim/path.h"
#include "shelfsim/recording.h"

namespace devices_test {
namespace {

using vantelle::MotionMonitor;
using Warning = MotionMonitor::MotionWarningType;
using Case = Warning::Case;

constexpr double kRateHz = 100;
constexpr double kDegree = std::numbers::pi / 180;

// Held upright for 1 s, tilted up to 50 degrees in 2 s, held 1 s, back to upright in 2 s, held 1 s.
shelfsim::CameraPath pitchTo50AndBack() {
  const shelfsim::Pose upright{500, 400, 600, 0, 0, 0};
  shelfsim::Pose up = upright;
  up.pitch = 50 * kDegree;
  return shelfsim::CameraPath(upright, {{upright, 0.5, 1}, {up, 2, 1}, {upright, 2, 1}}, shelfsim::Shake{0, 0}, 11);
}

class TiltReplayTest : public VirtualDeviceTest {
 protected:
  void SetUp() override {
    for (int i = 0; i / kRateHz <= path.duration(); ++i) truth.push_back(shelfsim::motionAt(path, i / kRateHz));
    platform::test::writeText(folder / "motion.csv", shelfsim::motionCsv(truth));
    replay = std::make_shared<platform::ReplayMotionSource>(platform::readMotionCsv(folder / "motion.csv"),
                                                            main->clock().now());
  }

  // The recorded sample a tick `seconds` after the start plays: the last one at or before it.
  const shelfsim::MotionSample& playedAt(double seconds) const {
    const auto later = std::find_if(truth.begin(), truth.end(), [&](const shelfsim::MotionSample& s) {
      return after(s.t_s) > after(seconds);
    });
    return *(later - 1);
  }

  // The path's own pitch at a sample, in degrees, as far from the horizontal as it is.
  double truePitch(const shelfsim::MotionSample& s) const { return std::abs(path.at(s.t_s).pitch) / kDegree; }

  const shelfsim::CameraPath path = pitchTo50AndBack();
  std::vector<shelfsim::MotionSample> truth;
  platform::test::TempFolder folder;
  std::shared_ptr<platform::ReplayMotionSource> replay;
};

TEST_F(TiltReplayTest, MonitorReportsFollowTheRecordedPitch) {
  const MotionMonitor::Config config{45, 45, 0, 0.2, 2.0, 0.7 * 45, 0.7 * 45};
  auto monitor = MotionMonitor::make(config, replay);
  std::vector<Warning> got;
  monitor->startMonitoring([&got](const Warning& w) { got.push_back(w); });
  monitor->resumeMonitoring();
  advance(path.duration() + 0.5);

  std::vector<Warning> expected;
  bool exceededShown = false;
  for (double t = 0.2; t <= path.duration() + 0.5 + 1e-9; t += 0.2) {
    const double pitch = truePitch(playedAt(t));
    for (double threshold : {config.hintPitchAngle, config.maxPitchAngle}) {
      ASSERT_GT(std::abs(pitch - threshold), 1e-6) << "a sample too near a threshold to predict";
    }
    if (pitch > 45) {
      if (!exceededShown) expected.push_back(Warning::pitchExceeded(pitch, 45));
      exceededShown = true;
    } else if (pitch > config.hintPitchAngle) {
      expected.push_back(Warning::pitchHint(pitch, config.hintPitchAngle));
    } else {
      expected.push_back(Warning::normal());
    }
  }
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, expected[i].kind) << i;
    EXPECT_NEAR(got[i].value, expected[i].value, 1e-9) << i;
  }
  // The recording crosses both thresholds on its way up and the hint angle on its way down.
  std::string sequence;  // one letter per run of equal kinds: n normal, h hint, x exceeded
  for (const Warning& w : got) {
    const char letter = w.kind == Case::normal ? 'n' : w.kind == Case::pitchHint ? 'h' : 'x';
    if (sequence.empty() || sequence.back() != letter) sequence += letter;
  }
  EXPECT_EQ(sequence, "nhxhn");
}

TEST_F(TiltReplayTest, TrackerLeavesTheWindowBeyondTheLimitAndSettlesOnlyInIt) {
  auto tracker = vantelle::StitchMotion::make(replay);
  auto proxy = std::make_shared<RecordingMotionProxy>();
  tracker->setDelegate(proxy);
  tracker->keepCaremaStable(15, 45, [] { return true; });
  int still = 0;
  for (int k = 1; k * vantelle::StitchMotion::updateInterval <= path.duration(); ++k) {
    const double t = k * vantelle::StitchMotion::updateInterval;
    advance(t - now());
    const shelfsim::MotionSample& s = playedAt(t);
    const double pitch = truePitch(s);
    ASSERT_GT(std::abs(pitch - 45), 1e-6);
    const std::vector<std::string> reports = proxy->take();
    ASSERT_FALSE(reports.empty()) << t;
    if (pitch > 45) {
      EXPECT_EQ(reports[0], "over") << t;
      EXPECT_NEAR(proxy->pitch, -path.at(s.t_s).pitch, 1e-9) << "looking up tilts the screen back";
      EXPECT_NEAR(proxy->yaw, 0, 1e-9);
    } else {
      EXPECT_EQ(reports[0], "adapted") << t;
    }
    const auto quiet = [](const cv::Vec3d& v) {
      return std::abs(v[0]) < 0.4 && std::abs(v[1]) < 0.4 && std::abs(v[2]) < 0.4;
    };
    still = pitch <= 45 && quiet(s.user_acceleration_g) && quiet(s.rotation_rate) ? still + 1 : 0;
    EXPECT_EQ(reports.back() == "stable", still >= 20) << t;
    EXPECT_EQ(reports.back() == "unStable", still == 0) << t;
  }
  EXPECT_GT(still, 20) << "settled at the end";
}

}  // namespace
}  // namespace devices_test
