// The flow engine through its bridge on a simulated 9 s walk along a shelf, seen by a 720 x 1280
// phone camera and fed at 30 frames per second with the shipped configuration and a unit
// detector of realistic size, beside OpenCV's cv::Stitcher in SCANS mode on the keyframes the
// engine chose. In one run it prints:
//   intake: the bridge's processFrame per frame (every tenth runs the detector)   target median <= 2 ms
//   registration of one keyframe pair as the worker meets every pair             target median <= 250 ms
//   (the previous keyframe's files and features, found when it was taken up, timed beside it)
//   last frame to panorama (the engine's stop to result)                          target <= 0.1 of the peer's total
//   peak memory after each                                                        target <= 400 MB
//   process CPU of each and their ratio                                           target ours / peer <= 1
//   keyframe-corner error against ground truth after one fitted global homography (a comparison)
//   the detector's inference on its own and inside a one-stripe OpenCV region
//   the pair checks: a pair's fit and checks against its fit alone, on matches already found
//   real shelves (the REFILLS robot runs, when ../shared/data/real holds them): the engine fed
//   each photograph as a frame, beside cv::Stitcher's registration in PANORAMA mode on the same
//   photographs
// Times are medians over repetitions; CPU is the process's (all threads) over the whole run, less
// the rendering of the frames, which happens on the feeding thread alone.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/stitching.hpp>

#include "flow/src/cvml/unit_detector.h"
#include "flow/src/lindqor_api.h"
#include "flow/src/stitch/frame_conversion.h"
#include "flow/src/stitch/pair_registration.h"
#include "flow/src/stitch/serial_region.h"
#include "flow/src/stitch/stitcher_config.h"
#include "nn/testing/model_builder.h"
#include "peer_comparison.h"
#include "placeholder_networks.h"
#include "replay.h"
#include "shelfsim/camera.h"
#include "shelfsim/nv12.h"
#include "shelfsim/scene.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 1 m from the shelf a 720 x 1280 frame sees about 0.96 px per mm; the phone moves 12 mm (11.5 px)
// per frame, drifting a little down and round.
const shelfsim::CameraSpec kCamera{720, 1280, 30.0, 0.0};
const shelfsim::Pose kStart{450, 800, 1000, 0.01, 0.0, 0.0};
const shelfsim::Pose kStep{12, 0.1, 0.0, 0.0, 0.0, 0.0001};
constexpr int kFrames = 280;

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double peakResidentMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// The walk: a shelf and where the camera sees it from in each frame. Frames are rendered when
// fed, so that the process holds no more than the engine needs.
struct Walk {
  shelfsim::Scene shelf = shelfsim::Scene::shelf(11, {5000.0, 1600.0, 1.5});
  std::vector<cv::Matx33d> frame_from_scene;
  cv::Matx33d bFromA(int a, int b) const { return frame_from_scene[b] * frame_from_scene[a].inv(); }
  // Frame k as the camera's NV12 buffer, rendered on the calling thread alone.
  cv::Mat nv12(int k) const {
    return lindqor::runSerially(
        [&] { return shelfsim::nv12FromBgr(shelf.render(frame_from_scene[k], {kCamera.width, kCamera.height})); });
  }
};

Walk walk() {
  Walk w;
  for (int k = 0; k < kFrames; ++k) {
    const shelfsim::Pose pose{kStart.x_mm + k * kStep.x_mm,         kStart.y_mm + k * kStep.y_mm,
                              kStart.distance_mm + k * kStep.distance_mm, kStart.yaw + k * kStep.yaw,
                              kStart.pitch + k * kStep.pitch,       kStart.roll + k * kStep.roll};
    w.frame_from_scene.push_back(shelfsim::frameFromScene(kCamera, pose));
  }
  return w;
}

// The walk's frames; remembers the CPU time their rendering took.
class WalkSource : public flow_replay::FrameSource {
 public:
  explicit WalkSource(const Walk& w) : walk_(w) {}
  std::optional<flow_replay::SourceFrame> next() override {
    if (next_ == kFrames) return std::nullopt;
    const int k = next_++;
    const double start = threadCpuMs();
    flow_replay::SourceFrame frame = flow_replay::SourceFrame::copyOf(walk_.nv12(k), int64_t{k} * 1000 / 30);
    renderingCpuMs += threadCpuMs() - start;
    return frame;
  }
  double renderingCpuMs = 0.0;

 private:
  const Walk& walk_;
  int next_ = 0;
};

// A detector of the size phones run (about 1.5 GFLOP at 320 x 320): five 3 x 3 convolutions of
// 32 to 128 channels, three of them halving the size, then a 1 x 1 convolution to the 5 values of
// each of 40 x 40 candidates. Its weights are zero but for the first layer's: it finds no unit,
// yet computes everything a trained one would.
std::string realisticDetector() {
  nn::testing::ModelBuilder builder;
  builder.input("images", {1, 3, 320, 320});
  std::string x = "images";
  const struct {
    int64_t in, out, stride;
  } layers[] = {{3, 32, 2}, {32, 64, 2}, {64, 128, 2}, {128, 128, 1}, {128, 128, 1}};
  cv::RNG rng(5);
  for (size_t i = 0; i < std::size(layers); ++i) {
    const auto& l = layers[i];
    std::vector<float> w(static_cast<size_t>(l.out * l.in * 9), 0.0f);
    if (i == 0) rng.fill(w, cv::RNG::UNIFORM, -0.1, 0.1);
    const std::string name = "conv" + std::to_string(i);
    builder.weights(name + "_w", {l.out, l.in, 3, 3}, w)
        .weights(name + "_b", {l.out}, std::vector<float>(static_cast<size_t>(l.out), 0.0f))
        .node("Conv", {x, name + "_w", name + "_b"}, {name},
              {{"kernel_shape", std::vector<int64_t>{3, 3}},
               {"strides", std::vector<int64_t>{l.stride, l.stride}},
               {"pads", std::vector<int64_t>{1, 1, 1, 1}}})
        .node("Relu", {name}, {name + "_relu"});
    x = name + "_relu";
  }
  builder.weights("head_w", {5, 128, 1, 1}, std::vector<float>(5 * 128, 0.0f))
      .weights("head_b", {5}, std::vector<float>(5, 0.0f))
      .node("Conv", {x, "head_w", "head_b"}, {"head"}, {{"kernel_shape", std::vector<int64_t>{1, 1}}})
      .integers("head_shape", {1, 5, 1600})
      .node("Reshape", {"head", "head_shape"}, {"output0"})
      .output("output0", {1, 5, 1600});
  return builder.bytes();
}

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

void printTimes(const char* what, std::vector<double> times, double target) {
  std::sort(times.begin(), times.end());
  fmt::print("  {:<46} median {:8.2f} ms  (min {:.2f}, max {:.2f}, n {})", what, bench::median(times), times.front(),
             times.back(), times.size());
  if (target > 0) fmt::print("  target <= {} ms", target);
  fmt::print("\n");
}

// The fit of a registered pair's matches alone, and the fit with every check and the choice of
// the surface the pair takes (registerMatches), in milliseconds.
struct CheckTimes {
  std::vector<double> fit, fit_and_checks;
};

CheckTimes timeChecks(lindqor::FramePair& registered, const std::vector<cv::Point2f>& corners, double surface_distance) {
  CheckTimes times;
  for (int rep = 0; rep < 15; ++rep) {
    lindqor::FramePair pair(registered.current, registered.previous);
    pair.currentPoints = registered.currentPoints;
    pair.previousPoints = registered.previousPoints;
    Clock::time_point start = Clock::now();
    lindqor::runSerially([&] { return lindqor::estimatePairTransform(pair, corners); });
    times.fit.push_back(msSince(start));
    start = Clock::now();
    lindqor::runSerially([&] { return lindqor::registerMatches(pair, corners, surface_distance); });
    times.fit_and_checks.push_back(msSince(start));
  }
  return times;
}

// One keyframe pair of the walk registered as the worker registers every pair, the first one
// included: the previous keyframe's files were written and its features found when the worker took
// it up, before the current keyframe came; the pair is the current keyframe's files and features,
// the matching and the checks. Milliseconds of the pair, and of the previous keyframe's take-up in
// `previous_ms`; none when the pair fails.
std::optional<double> registerPair(const Walk& w, int a, int b, const fs::path& folder, double& previous_ms,
                                   CheckTimes* checks = nullptr) {
  lindqor::StitcherConfig config;
  if (lindqor::loadStitcherConfig(VANTELLE_SOURCE_DIR "/resources/flow_stitch_config.json", config) != 0) return {};
  lindqor::PairRegistration registration(config);
  lindqor::Frame keyframes[2];
  const int frames[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    const cv::Mat nv12 = w.nv12(frames[i]);
    const FrameDataInput in{nv12.data, 1, nv12.cols, nv12.rows * 2 / 3, 90, frames[i], {}, {}, 0};
    lindqor::convertFrameDataInputToFrame(&in, keyframes[i]);
    lindqor::decodeFrameImage(in, keyframes[i]);
    keyframes[i].localPath = (folder / fmt::format("k{}.jpg", i)).string();
    keyframes[i].compressedPath = (folder / fmt::format("k{}_compressed_.jpg", i)).string();
  }
  Clock::time_point start = Clock::now();
  registration.prepare(keyframes[0]);
  registration.findFeatures(keyframes[0]);
  previous_ms = msSince(start);
  lindqor::FramePair pair(keyframes[1], keyframes[0]);
  start = Clock::now();
  registration.prepare(keyframes[1]);
  if (registration.processFramePair(pair, lindqor::uprightCorners(keyframes[0])) != 0) return {};
  const double ms = msSince(start);
  if (checks != nullptr) {
    *checks = timeChecks(pair, lindqor::uprightCorners(keyframes[0]),
                         lindqor::kSurfaceDistance * kCamera.width / static_cast<double>(config.feature_width));
  }
  return ms;
}

// What one engine run on photographs delivered.
struct StillsRun {
  std::vector<ErrorCode> errors;
  int images = 0;  // keyframes in the panorama; 0 without one
  int keyframes = 0;
  double ms = 0.0;  // first photograph to panorama
};

StillsRun* current_run = nullptr;  // the run the engine's plain callbacks report to
void onReset() {}
void onResult(StitchOutput* output) { current_run->images = output->numImages; }
void onError(ErrorCode code) { current_run->errors.push_back(code); }

// The photographs fed to the engine one a second, each as the frame of a phone held so that the
// photograph shows upright (landscape photographs: held sideways).
StillsRun runOnStills(const std::vector<cv::Mat>& upright, const fs::path& folder) {
  StillsRun run;
  current_run = &run;
  const Clock::time_point start = Clock::now();
  const StitcherHandle handle = initStitcher(VANTELLE_SOURCE_DIR "/resources/flow_stitch_config.json",
                                             folder.c_str(), onReset, onResult, onError);
  if (handle == nullptr) return run;
  startStitcher(handle, 1.0f);
  for (size_t k = 0; k < upright.size(); ++k) {
    const cv::Mat nv12 = shelfsim::nv12FromBgr(upright[k]);
    const FrameDataInput input{nv12.data, 1, nv12.cols, nv12.rows * 2 / 3, 90, int64_t(1000 * k), {}, {}, 0};
    FrameDataOutput output;
    FrameOutput_Init(&output);
    processFrame(handle, &input, &output);
    run.keyframes += output.isKeyframe;
    FrameOutput_Free(&output);
  }
  stopStitcher(handle);
  run.ms = msSince(start);
  releaseStitcher(handle);
  current_run = nullptr;
  return run;
}

// The REFILLS robot runs, each photograph turned upright as the engine sees it; none when absent.
std::vector<std::pair<std::string, std::vector<cv::Mat>>> refillsRuns() {
  std::vector<std::pair<std::string, std::vector<cv::Mat>>> runs;
  const fs::path root = fs::path(VANTELLE_SHARED_DATA_DIR) / "real";
  std::error_code error;
  std::vector<fs::path> sets;
  for (const auto& entry : fs::directory_iterator(root, error)) {
    if (entry.path().filename().string().starts_with("shelf_refills")) sets.push_back(entry.path());
  }
  std::sort(sets.begin(), sets.end());
  for (const fs::path& set : sets) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(set)) {
      if (entry.path().string().ends_with("_rgb.png")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<cv::Mat> images;
    for (const fs::path& file : files) {
      cv::Mat image = cv::imread(file.string());
      cv::rotate(image, image, cv::ROTATE_90_CLOCKWISE);
      images.push_back(image);
    }
    runs.emplace_back(set.filename().string(), std::move(images));
  }
  return runs;
}

void compareOnRealShelves(const fs::path& scratch) {
  const auto runs = refillsRuns();
  if (runs.empty()) {
    fmt::print("real shelves: none in {}/real\n", VANTELLE_SHARED_DATA_DIR);
    return;
  }
  fmt::print("real shelves (REFILLS robot runs), each photograph a frame; cv::Stitcher PANORAMA on the same\n");
  for (const auto& [name, images] : runs) {
    const fs::path folder = scratch / name;
    fs::create_directories(folder);
    const StillsRun ours = runOnStills(images, folder);
    // Only the peer's registration: its spherical compositing of a robot's sideways steps makes
    // canvases whose seams take it minutes to hours, and says nothing more of what it registered.
    // The peer sees the photographs as they were taken (landscape): its spherical model expects a
    // camera turning about the vertical.
    std::vector<cv::Mat> taken;
    for (const cv::Mat& image : images) {
      cv::Mat landscape;
      cv::rotate(image, landscape, cv::ROTATE_90_COUNTERCLOCKWISE);
      taken.push_back(landscape);
    }
    cv::Ptr<cv::Stitcher> peer = cv::Stitcher::create(cv::Stitcher::PANORAMA);
    const Clock::time_point start = Clock::now();
    const cv::Stitcher::Status status = peer->estimateTransform(taken);
    const double peer_ms = msSince(start);
    fmt::print("  {:<44} ours: {} of {} photographs in the panorama, {} ({:.0f} ms); PANORAMA: {} ({:.0f} ms)\n", name,
               ours.images, images.size(), ours.errors.empty() ? "composed" : fmt::format("error {}", int(ours.errors.front())),
               ours.ms, status == cv::Stitcher::OK ? fmt::format("registers {} of {}", peer->component().size(), images.size())
                                                   : fmt::format("fails with status {}", int(status)),
               peer_ms);
  }
}

}  // namespace

int main() {
  fmt::print("flow_bridge_bench: {} cores, OpenCV threads {}, 720 x 1280 frames, shipped configuration\n",
             std::thread::hardware_concurrency(), cv::getNumThreads());
  const Walk w = walk();
  const fs::path scratch = fs::temp_directory_path() / fmt::format("flow_bridge_bench_{}", ::getpid());
  fs::remove_all(scratch);
  flow_replay::ReplaySettings settings{VANTELLE_SOURCE_DIR "/resources/flow_stitch_config.json", scratch / "models",
                                       scratch / "run", true};
  fs::create_directories(settings.models);
  for (const flowtest::PlaceholderNetwork& network : flowtest::placeholderNetworks()) {
    std::ofstream(settings.models / (network.name + ".onnx"), std::ios::binary)
        << (network.name == "best_int8" ? realisticDetector() : network.bytes);
  }

  // The engine, fed at capture rate through the bridge.
  const double memory_before = peakResidentMb();
  WalkSource source(w);
  const flow_replay::ReplaySummary ours = flow_replay::replay(source, settings);
  const double our_peak = peakResidentMb();
  const double our_cpu = ours.cpuMs - source.renderingCpuMs;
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

  // Registration of a keyframe pair as the worker does it, the pair checks, and the detector on
  // its own.
  CheckTimes check_times;
  std::vector<double> pair_times, take_up_times;
  for (int rep = 0; rep < 7; ++rep) {
    double take_up = 0.0;
    const std::optional<double> t = registerPair(w, kf[1], kf[2], scratch, take_up, rep == 0 ? &check_times : nullptr);
    if (!t) {
      fmt::print("a keyframe pair of the walk failed to register\n");
      return 1;
    }
    pair_times.push_back(*t);
    take_up_times.push_back(take_up);
  }
  std::vector<double> alone, in_region;
  {
    const std::string model = realisticDetector();
    cvml::UnitDetector detector(reinterpret_cast<const unsigned char*>(model.data()), model.size());
    cv::Mat bgr;
    cv::cvtColor(w.nv12(0), bgr, cv::COLOR_YUV2BGR_NV12);
    std::vector<cvml::Object> objects;
    for (int rep = 0; rep < 15; ++rep) {
      Clock::time_point start = Clock::now();
      detector.infer(bgr, objects, true, nullptr);
      alone.push_back(msSince(start));
      start = Clock::now();
      lindqor::runSerially([&] { detector.infer(bgr, objects, true, nullptr); });
      in_region.push_back(msSince(start));
    }
  }

  // The peer on the same keyframes.
  std::vector<cv::Mat> keyframes;
  for (const std::string& path : ours.keyframePaths) keyframes.push_back(cv::imread(path));
  cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::SCANS);
  cv::Mat pano;
  const double peer_cpu0 = cpuMs();
  const Clock::time_point peer_start = Clock::now();
  const cv::Stitcher::Status status = stitcher->stitch(keyframes, pano);
  const double peer_ms = msSince(peer_start);
  const double peer_cpu = cpuMs() - peer_cpu0;
  const double peer_peak = peakResidentMb();

  fmt::print("{} frames at 30 fps, {} keyframes, panorama {} x {}\n", ours.frames, kf.size(),
             ours.result->panoramaWidth(), ours.result->panoramaHeight());
  fmt::print("flow engine through its bridge\n");
  printTimes("intake: processFrame, every frame", ours.intakeMs, 2);
  std::vector<double> without_detection;
  for (size_t i = 0; i < ours.intakeMs.size(); ++i) {
    if (i % 10 != 0) without_detection.push_back(ours.intakeMs[i]);
  }
  printTimes("intake: processFrame, frames without detection", without_detection, 2);
  printTimes("registration of one keyframe pair", pair_times, 250);
  printTimes("  before it: the previous keyframe's take-up", take_up_times, 0);
  printTimes("  of which: the pair's fit alone", check_times.fit, 0);
  printTimes("  of which: fit, checks and surface", check_times.fit_and_checks, 0);
  fmt::print("  {:<46} {:8.1f} ms\n", "last frame to panorama", ours.lastFrameToPanoramaMs);
  fmt::print("  {:<46} {:8.1f} ms for {} frames ({:.2f} ms a frame)\n", "process CPU over the run", our_cpu,
             ours.frames, our_cpu / ours.frames);
  fmt::print("  {:<46} {:8.1f} MB ({:.1f} MB with the shelf, before the run)  target <= 400 MB\n",
             "peak resident memory", our_peak, memory_before);
  fmt::print("  {:<46} median {:5.2f} px, max {:6.2f} px\n", "keyframe-corner error", our_median, our_max);
  printTimes("detector inference on its own", alone, 0);
  printTimes("detector inference in a one-stripe region", in_region, 0);
  compareOnRealShelves(scratch);
  fs::remove_all(scratch);

  fmt::print("cv::Stitcher SCANS on the walk's keyframes\n");
  if (status != cv::Stitcher::OK) {
    fmt::print("  failed with status {} after {:.1f} ms\n", static_cast<int>(status), peer_ms);
    return 0;
  }
  std::vector<int> used;
  const std::vector<std::vector<cv::Point2f>> theirs = bench::peerPlacedCorners(*stitcher, corners(), used);
  std::vector<std::vector<cv::Point2f>> their_truth;
  for (int j : used) their_truth.push_back(truth[static_cast<size_t>(j)]);
  const auto [their_median, their_max] = bench::cornerErrors(theirs, their_truth);
  fmt::print("  {:<46} {:8.1f} ms\n", "keyframes to panorama", peer_ms);
  fmt::print("  {:<46} {:8.1f} ms\n", "process CPU", peer_cpu);
  fmt::print("  {:<46} {:8.1f} MB\n", "peak resident memory (the process's so far)", peer_peak);
  fmt::print("  {:<46} median {:5.2f} px, max {:6.2f} px ({} of {} kept)\n", "keyframe-corner error", their_median,
             their_max, used.size(), keyframes.size());
  fmt::print("last frame to panorama / peer total: {:.3f} (target <= 0.1)\n", ours.lastFrameToPanoramaMs / peer_ms);
  fmt::print("CPU ours / peer: {:.2f} (target <= 1)\n", our_cpu / peer_cpu);
  return 0;
}
