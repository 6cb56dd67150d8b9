// flow_replay over a simulated 20 s pan, checked against the simulator's ground truth.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "placeholder_networks.h"
#include "replay.h"
#include "stitcher_test_support.h"

namespace flowtest {
namespace {

namespace fs = std::filesystem;

cv::Point2d project(const cv::Matx33d& H, cv::Point2d p) {
  const cv::Vec3d q = H * cv::Vec3d(p.x, p.y, 1.0);
  return {q[0] / q[2], q[1] / q[2]};
}

// A steady pan, as if played from a recording at 15 frames per second.
class PanSource : public flow_replay::FrameSource {
 public:
  explicit PanSource(const ShelfPan& pan) : pan_(pan) {}
  std::optional<flow_replay::SourceFrame> next() override {
    if (next_ == pan_.size()) return std::nullopt;
    const int k = next_++;
    return flow_replay::SourceFrame{pan_.nv12(k), int64_t{k} * 1000 / 15};
  }

 private:
  const ShelfPan& pan_;
  int next_ = 0;
};

TEST(FlowReplay, TwentySecondPanMatchesGroundTruthPairByPair) {
#if defined(__SANITIZE_THREAD__)
  // Registration accuracy, not synchronisation, is checked here, and 300 frames take minutes
  // under ThreadSanitizer; the bridge's own cases cover its threads.
  GTEST_SKIP();
#endif
  const ScratchFolder scratch;
  // 300 portrait frames 0.5 m from a 4.2 m shelf, 12 mm (about 11 px) apart, the phone drifting a
  // little round and down.
  const shelfsim::CameraSpec camera{360, 640, 15.0, 0.0};
  const ShelfPan pan(shelfsim::Scene::shelf(11, {4200.0, 1000.0, 1.5}), camera, {250, 500, 500, 0.01, 0.0, 0.0},
                     {12, 0.1, 0.0, 0.0, 0.0, 0.0001}, 300);

  flow_replay::ReplaySettings settings;
  settings.models = scratch.path() + "/models";
  settings.config = scratch.path() + "/config.json";
  settings.out = scratch.path() + "/out";
  fs::create_directories(settings.models);
  for (const PlaceholderNetwork& network : placeholderNetworks()) {
    std::ofstream(settings.models / (network.name + ".onnx"), std::ios::binary) << network.bytes;
  }
  std::ofstream(settings.config) << configJson({{"key_frame_sep", 1000}, {"max_num_keyframes", 30}});

  PanSource source(pan);
  const flow_replay::ReplaySummary summary = flow_replay::replay(source, settings);
  EXPECT_EQ(summary.frames, pan.size());
  EXPECT_TRUE(summary.errors.empty()) << flow_replay::summaryJson(summary);
  ASSERT_TRUE(summary.result);
  const std::vector<int>& keyframes = summary.keyframeFrames;
  ASSERT_GE(keyframes.size(), 10u);
  ASSERT_EQ(summary.result->homography().size(), keyframes.size() * 9);
  EXPECT_TRUE(fs::exists(settings.out / "panorama.jpg"));

  const auto matrix = [&](size_t i) { return cv::Matx33d(cv::Matx33f(summary.result->homography().data() + 9 * i)); };
  const cv::Size frame(camera.width, camera.height);
  for (size_t i = 1; i < keyframes.size(); ++i) {
    const cv::Matx33d estimated = matrix(i - 1).inv() * matrix(i);
    const cv::Matx33d truth = pan.frameBFromFrameA(keyframes[i], keyframes[i - 1]);
    for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(frame.width, 0), cv::Point2d(frame.width, frame.height),
                                cv::Point2d(0, frame.height)}) {
      EXPECT_LE(cv::norm(project(estimated, c) - project(truth, c)), 2.0) << "keyframe " << i << " corner " << c;
    }
  }

  const std::string json = flow_replay::summaryJson(summary);
  EXPECT_NE(json.find("\"homographies\""), std::string::npos);
  EXPECT_NE(json.find("\"last_frame_to_panorama\""), std::string::npos);
}

}  // namespace
}  // namespace flowtest
