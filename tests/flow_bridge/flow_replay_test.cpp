// flow_replay: a simulated 20 s pan against the simulator's ground truth, and the command's answers.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>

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
    return flow_replay::SourceFrame::copyOf(pan_.nv12(k), int64_t{k} * 1000 / 15);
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

// The command's status: 0 for --help (the usage on standard output), 2 for bad flags, 1 for a
// recording it cannot play, with the reason on standard error.
TEST(FlowReplayCommand, HelpBadFlagsAndBrokenRecordings) {
  const ScratchFolder scratch;
  const fs::path out = scratch.path() + "/out";
  const auto run = [&](const std::string& arguments) {
    const std::string command = std::string(FLOW_REPLAY_COMMAND) + " " + arguments + " >" + out.string() +
                                ".stdout 2>" + out.string() + ".stderr";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const auto text = [&](const char* stream) {
    std::ifstream in(out.string() + stream);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(run("--help"), 0);
  EXPECT_EQ(text(".stdout").rfind("usage: flow_replay", 0), 0u);
  EXPECT_EQ(run("--recording"), 2);

  // A recording that lists no frame.
  const fs::path recording = scratch.path() + "/recording";
  fs::create_directories(recording);
  std::ofstream(recording / "truth.json")
      << R"({"format": "shelfsim-recording", "version": 1, "frames_format": "nv12",
            "camera": {"width": 360, "height": 640, "fps": 30}, "nv12": {"width": 640, "height": 360},
            "motion": {"file": "motion.csv"}, "frames": []})";
  EXPECT_EQ(run("--recording " + recording.string() + " --out " + out.string()), 1);
  EXPECT_NE(text(".stderr").find("lists no frames"), std::string::npos) << text(".stderr");
}

}  // namespace
}  // namespace flowtest
