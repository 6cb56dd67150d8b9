// Speed and memory of the flow stitcher on a simulated shelf seen by a 720 x 1280 phone camera
// (NV12 frames of 1280 x 720, turned upright by the engine), with the shipped configuration:
//   frame intake: one processFrame call without unit detection          target median <= 2 ms
//   registration: one keyframe pair from the full-size frames          target median <= 250 ms
//   stop to result: 20 keyframes, frames fed at 30 per second          target median <= 1 s
//   peak memory of such a run                                          target <= 400 MB
// Prints medians over the repetitions, the spread, the peak resident memory and the core count.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flow/src/lindqor_api.h"
#include "flow/src/stitch/frame_conversion.h"
#include "flow/src/stitch/pair_registration.h"
#include "shelfsim/camera.h"
#include "shelfsim/nv12.h"
#include "shelfsim/scene.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const shelfsim::CameraSpec kCamera{720, 1280, 30.0, 0.0};  // focal about 960 px
constexpr double kDistanceMm = 1000;                        // about 0.96 px per mm
constexpr double kStepMm = 16;                              // about 15 px per frame at 30 frames per second

const shelfsim::Scene& shelf() {
  static const shelfsim::Scene scene = shelfsim::Scene::shelf(7, {7000.0, 1600.0, 1.5});
  return scene;
}

// Frame k of a pan to the right, as the phone's NV12 buffer.
cv::Mat frame(int k) {
  const shelfsim::Pose pose{400 + kStepMm * k, 800, kDistanceMm, 0.01 * std::sin(k * 0.05), 0.0, 0.0};
  return shelfsim::nv12FromBgr(shelf().render(shelfsim::frameFromScene(kCamera, pose), {kCamera.width, kCamera.height}));
}

FrameDataInput input(const cv::Mat& nv12, int64_t timestamp) {
  return {nv12.data, 1, nv12.cols, nv12.rows * 2 / 3, 90, timestamp, {}, {}, 0};
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Summary {
  double median, low, high;
};

Summary summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

void print(const char* what, const Summary& s, const char* unit, double target, size_t n) {
  std::printf("%-44s median %9.2f %s  (min %.2f, max %.2f, n %zu)  target <= %.0f %s\n", what, s.median, unit,
              s.low, s.high, n, target, unit);
}

// Resident memory now, and the process's peak so far, in MB.
double residentMb() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

double peakResidentMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

std::string configText() {
  std::ifstream file(std::string(VANTELLE_SOURCE_DIR) + "/resources/flow_stitch_config.json");
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The callbacks of a run: when the result came.
struct RunLog {
  std::mutex mutex;
  Clock::time_point delivered;
  int results = 0;
  int errors = 0;
};
RunLog& runLog() {
  static RunLog log;
  return log;
}
void onReset() {}
void onResult(StitchOutput*) {
  std::lock_guard lock(runLog().mutex);
  runLog().delivered = Clock::now();
  ++runLog().results;
}
void onError(ErrorCode code) {
  std::lock_guard lock(runLog().mutex);
  if (code != ERROR_STITCH_MAX_KEYFRAMES) ++runLog().errors;
}

StitcherHandle makeStitcher(const std::string& folder) {
  const std::string config = configText();
  return initStitcherFromBuffer(reinterpret_cast<const unsigned char*>(config.data()), config.size(), folder.c_str(),
                                onReset, onResult, onError);
}

// One run: frames rendered and fed at 30 per second until 20 keyframes are stored, then stop.
// Returns the time from the stop call to the result, in ms (negative when none came).
double stopToResult(const std::string& folder, double& achievedRate) {
  const StitcherHandle stitcher = makeStitcher(folder);
  runLog().results = runLog().errors = 0;
  startStitcher(stitcher, 1.0f);
  int keyframes = 0;
  int k = 0;
  const Clock::time_point start = Clock::now();
  for (; keyframes < 20; ++k) {
    const cv::Mat nv12 = frame(k);
    std::this_thread::sleep_until(start + std::chrono::microseconds(k * 1000000 / 30));
    FrameDataOutput answer{};
    const FrameDataInput in = input(nv12, k * 1000 / 30);
    processFrame(stitcher, &in, &answer);
    keyframes += answer.isKeyframe;
    FrameOutput_Free(&answer);
  }
  achievedRate = k / std::chrono::duration<double>(Clock::now() - start).count();
  const Clock::time_point stopped = Clock::now();
  stopStitcher(stitcher);
  releaseStitcher(stitcher);
  std::lock_guard lock(runLog().mutex);
  return runLog().results == 1 && runLog().errors == 0 ? ms(runLog().delivered - stopped) : -1.0;
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / ("flow_stitcher_bench_" + std::to_string(getpid()));
  fs::create_directories(folder);
  cpu_set_t cores;
  sched_getaffinity(0, sizeof(cores), &cores);
  std::printf("flow stitcher on %d cores, 1280 x 720 NV12 frames turned upright, shipped configuration\n",
              CPU_COUNT(&cores));
  (void)shelf();

  // Whole runs first, so that the process's peak memory is theirs.
  const double resident_before = residentMb();
  std::vector<double> stop_times;
  double rate = 0;
  for (int run = 0; run < 3; ++run) {
    const double t = stopToResult((folder / ("run" + std::to_string(run))).string(), rate);
    if (t < 0) {
      std::printf("run %d delivered no result\n", run);
      return 1;
    }
    stop_times.push_back(t);
  }
  print("stop to result, 20 keyframes at 30 fps", summarise(stop_times), "ms", 1000, stop_times.size());
  std::printf("%-44s %.1f frames per second fed\n", "", rate);
  std::printf("%-44s peak %7.1f MB resident, %.1f MB before the runs: %.1f MB for the runs  target <= 400 MB\n",
              "memory", peakResidentMb(), resident_before, peakResidentMb() - resident_before);

  // Frame intake: two neighbouring frames in turn, so that every call measures motion.
  {
    const StitcherHandle stitcher = makeStitcher((folder / "intake").string());
    const cv::Mat frames[2] = {frame(0), frame(1)};
    std::vector<double> times;
    for (int i = 0; i < 600; ++i) {
      const FrameDataInput in = input(frames[i % 2], i * 33);
      FrameDataOutput answer{};
      const Clock::time_point t0 = Clock::now();
      processFrame(stitcher, &in, &answer);
      if (i >= 20) times.push_back(ms(Clock::now() - t0));  // after warming up
      FrameOutput_Free(&answer);
    }
    releaseStitcher(stitcher);
    print("processFrame, no detection", summarise(times), "ms", 2, times.size());
  }

  // Registration: both keyframes prepared (files written) and their features found, as for the
  // first pair of a run; later pairs find features for one keyframe only.
  {
    lindqor::StitcherConfig config;
    const std::string text = configText();
    lindqor::loadStitcherConfig(reinterpret_cast<const unsigned char*>(text.data()), text.size(), config);
    lindqor::PairRegistration registration(config);
    const cv::Mat frames[2] = {frame(0), frame(24)};  // a third of a view apart
    std::vector<double> times;
    for (int rep = 0; rep < 10; ++rep) {
      lindqor::Frame keyframes[2];
      for (int i = 0; i < 2; ++i) {
        const FrameDataInput in = input(frames[i], i);
        lindqor::convertFrameDataInputToFrame(&in, keyframes[i]);
        lindqor::decodeFrameImage(in, keyframes[i]);
        keyframes[i].localPath = (folder / ("k" + std::to_string(i) + ".jpg")).string();
        keyframes[i].compressedPath = (folder / ("k" + std::to_string(i) + "_compressed_.jpg")).string();
      }
      lindqor::FramePair pair(keyframes[1], keyframes[0]);
      const Clock::time_point t0 = Clock::now();
      registration.prepare(keyframes[0]);
      registration.prepare(keyframes[1]);
      const int failed = registration.processFramePair(pair, lindqor::uprightCorners(keyframes[0]));
      times.push_back(ms(Clock::now() - t0));
      if (failed) {
        std::printf("registration failed\n");
        return 1;
      }
    }
    print("registration of one 720 x 1280 keyframe pair", summarise(times), "ms", 250, times.size());
  }
  fs::remove_all(folder);
  return 0;
}
