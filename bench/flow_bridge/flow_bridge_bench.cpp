// The flow engine through its bridge on a simulated 9 s walk along a shelf, fed at the camera's
// 30 frames per second, beside OpenCV's cv::Stitcher in SCANS mode on the keyframes the engine
// chose. For both: CPU time, time from the last frame to the panorama, and keyframe-corner
// error against ground truth after one fitted global homography (a comparison, not a target).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/stitching.hpp>

#include "peer_comparison.h"
#include "placeholder_networks.h"
#include "replay.h"
#include "shelfsim/camera.h"
#include "shelfsim/nv12.h"
#include "shelfsim/scene.h"

namespace {

namespace fs = std::filesystem;

// 0.5 m from the shelf a 360 x 640 frame sees about 1 px per mm; the phone moves 12 mm per frame.
const shelfsim::CameraSpec kCamera{360, 640, 30.0, 0.0};
const shelfsim::Pose kStart{250, 500, 500, 0.01, 0.0, 0.0};
const shelfsim::Pose kStep{12, 0.1, 0.0, 0.0, 0.0, 0.0001};
constexpr int kFrames = 280;

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double nowMs() { return static_cast<double>(cv::getTickCount()) * 1000.0 / cv::getTickFrequency(); }

// The walk: upright frame_from_scene and the camera's NV12 buffer per frame.
struct Walk {
  std::vector<cv::Matx33d> frame_from_scene;
  std::vector<cv::Mat> nv12;
  cv::Matx33d bFromA(int a, int b) const { return frame_from_scene[b] * frame_from_scene[a].inv(); }
};

Walk walk() {
  const shelfsim::Scene shelf = shelfsim::Scene::shelf(11, {3800.0, 1000.0, 1.5});
  Walk w;
  for (int k = 0; k < kFrames; ++k) {
    const shelfsim::Pose pose{kStart.x_mm + k * kStep.x_mm,       kStart.y_mm + k * kStep.y_mm,
                              kStart.distance_mm + k * kStep.distance_mm, kStart.yaw + k * kStep.yaw,
                              kStart.pitch + k * kStep.pitch,     kStart.roll + k * kStep.roll};
    w.frame_from_scene.push_back(shelfsim::frameFromScene(kCamera, pose));
    w.nv12.push_back(shelfsim::nv12FromBgr(shelf.render(w.frame_from_scene.back(), {kCamera.width, kCamera.height})));
  }
  return w;
}

class WalkSource : public flow_replay::FrameSource {
 public:
  explicit WalkSource(const Walk& w) : walk_(w) {}
  std::optional<flow_replay::SourceFrame> next() override {
    if (next_ == static_cast<int>(walk_.nv12.size())) return std::nullopt;
    const int k = next_++;
    return flow_replay::SourceFrame::copyOf(walk_.nv12[k], int64_t{k} * 1000 / 30);
  }

 private:
  const Walk& walk_;
  int next_ = 0;
};

std::vector<cv::Point2f> corners() {
  const float w = static_cast<float>(kCamera.width - 1);
  const float h = static_cast<float>(kCamera.height - 1);
  return {{0, 0}, {w, 0}, {w, h}, {0, h}};
}

std::vector<cv::Point2f> placed(const cv::Matx33d& H) {
  std::vector<cv::Point2f> out;
  cv::perspectiveTransform(corners(), out, cv::Mat(H));
  return out;
}

}  // namespace

int main() {
  fmt::print("flow_bridge_bench: cores {}, OpenCV threads {}\n", std::thread::hardware_concurrency(),
             cv::getNumThreads());
  const Walk w = walk();
  const fs::path scratch = fs::temp_directory_path() / fmt::format("flow_bridge_bench_{}", ::getpid());
  fs::remove_all(scratch);
  flow_replay::ReplaySettings settings{VANTELLE_SOURCE_DIR "/resources/flow_stitch_config.json", scratch / "models",
                                       scratch / "run", true};
  fs::create_directories(settings.models);
  for (const flowtest::PlaceholderNetwork& network : flowtest::placeholderNetworks()) {
    std::ofstream(settings.models / (network.name + ".onnx"), std::ios::binary) << network.bytes;
  }

  WalkSource source(w);
  const flow_replay::ReplaySummary ours = flow_replay::replay(source, settings);
  if (!ours.result || ours.keyframeFrames.size() < 2) {
    fmt::print("engine produced no panorama (errors: {})\n", ours.errors.size());
    return 1;
  }
  const std::vector<int>& kf = ours.keyframeFrames;
  std::vector<std::vector<cv::Point2f>> truth, mine;
  for (size_t i = 0; i < kf.size(); ++i) {
    truth.push_back(placed(w.bFromA(kf[i], kf[0])));
    mine.push_back(placed(cv::Matx33d(cv::Matx33f(ours.result->homography().data() + 9 * i))));
  }
  const auto [our_median, our_max] = bench::cornerErrors(mine, truth);

  std::vector<cv::Mat> keyframes;
  for (const std::string& path : ours.keyframePaths) keyframes.push_back(cv::imread(path));
  cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::SCANS);
  cv::Mat pano;
  const double peer_cpu0 = cpuMs();
  const double peer_t0 = nowMs();
  const cv::Stitcher::Status status = stitcher->stitch(keyframes, pano);
  const double peer_ms = nowMs() - peer_t0;
  const double peer_cpu = cpuMs() - peer_cpu0;
  fs::remove_all(scratch);

  fmt::print("{} frames at 30 fps, {} keyframes, panorama {} x {}\n", ours.frames, kf.size(),
             ours.result->panoramaWidth(), ours.result->panoramaHeight());
  fmt::print("  flow engine   CPU {:8.1f} ms   last frame to panorama {:7.1f} ms   corner error median {:5.2f} px, max {:6.2f} px\n",
             ours.cpuMs, ours.lastFrameToPanoramaMs, our_median, our_max);
  if (status != cv::Stitcher::OK) {
    fmt::print("  cv::Stitcher  failed with status {} after {:.1f} ms\n", static_cast<int>(status), peer_ms);
    return 0;
  }
  std::vector<int> used;
  const std::vector<std::vector<cv::Point2f>> theirs = bench::peerPlacedCorners(*stitcher, corners(), used);
  std::vector<std::vector<cv::Point2f>> their_truth;
  for (int j : used) their_truth.push_back(truth[static_cast<size_t>(j)]);
  const auto [their_median, their_max] = bench::cornerErrors(theirs, their_truth);
  fmt::print("  cv::Stitcher  CPU {:8.1f} ms   last frame to panorama {:7.1f} ms   corner error median {:5.2f} px, max {:6.2f} px ({} of {} kept)\n",
             peer_cpu, peer_ms, their_median, their_max, used.size(), keyframes.size());
  fmt::print("  last frame to panorama / peer total: {:.3f} (target <= 0.1)\n", ours.lastFrameToPanoramaMs / peer_ms);
  fmt::print("  CPU ours / peer: {:.2f} (target <= 1)\n", ours.cpuMs / peer_cpu);
  return 0;
}
