// flow_capture: runs one whole flow capture without a screen, as the flow capture screen drives it:
// a recording played by the replay camera (and its motion.csv by the replay motion sensors) through
// the flow camera, the engine and the recorder; prints each published phase and the submit text.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
extern "C" {
#include <libavutil/log.h>
}

#include "StitchModules/Managers/FrameProcessingManager.h"
#include "StitchModules/Managers/StitchFlowAdapter.h"
#include "Utils/NotificationNames.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/ReplayCaptureDevice.h"
#include "platform/devices/ReplayMotionSource.h"
#include "platform/devices/ReplayClock.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/dispatch/QueueRound.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/media/RecordingReader.h"

namespace {

namespace fs = std::filesystem;
using vantelle::StitchFlowAdapter;
using vantelle::StitchFlowPhase;
using vantelle::StitchFlowState;

constexpr const char* kUsage =
    "usage: flow_capture --recording PATH --out DIR [--data-root DIR] [--min-keyframes N]\n"
    "       flow_capture --help\n"
    "  --recording PATH   a shelfsim recording folder (png, nv12 or mp4) or any MP4 file, played at its\n"
    "                     own pace, slowed rather than losing a frame when the capture falls behind;\n"
    "                     a motion.csv beside its frames plays as the phone's motion\n"
    "  --out DIR          new or empty folder: the capture folder under com.quennet.vantelleSDK/ and\n"
    "                     summary.json (phases, stitching information, panorama, video)\n"
    "  --data-root DIR    the framework's cache, data and settings folders (default: DIR/data of --out);\n"
    "                     nothing is written outside it and --out\n"
    "  --min-keyframes N  the fewest keyframes a capture needs (default 0)\n";

struct Options {
  bool help = false;  // print the usage and do nothing else
  fs::path recording;
  fs::path out;
  fs::path dataRoot;  // the XDG folders go below it; empty: <out>/data
  std::int64_t minKeyframes = 0;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      o.help = true;
      return o;
    }
    if (i + 1 >= argc) throw UsageError(std::string(flag) + " needs a value");
    const std::string value = argv[++i];
    if (flag == "--recording") {
      o.recording = value;
    } else if (flag == "--out") {
      o.out = value;
    } else if (flag == "--data-root") {
      o.dataRoot = value;
    } else if (flag == "--min-keyframes") {
      std::size_t used = 0;
      try {
        o.minKeyframes = std::stoll(value, &used);
      } catch (const std::exception&) {
      }
      if (used == 0 || used != value.size()) throw UsageError("--min-keyframes needs a whole number");
    } else {
      throw UsageError("unknown option '" + std::string(flag) + "'");
    }
  }
  if (o.recording.empty() || o.out.empty()) throw UsageError("--recording and --out are required");
  if (o.dataRoot.empty()) o.dataRoot = o.out / "data";
  return o;
}

// The time of the recording's last frame after its first, in seconds.
double recordingLength(const fs::path& recording) {
  auto opened = platform::RecordingReader::open(recording);
  if (auto* error = std::get_if<platform::Error>(&opened)) throw std::runtime_error(error->localizedDescription);
  auto& reader = *std::get<std::unique_ptr<platform::RecordingReader>>(opened);
  std::optional<platform::MediaTime> first, last;
  while (auto frame = reader.next()) {
    if (!first) first = frame->presentationTimeStamp;
    last = frame->presentationTimeStamp;
  }
  if (reader.error()) throw std::runtime_error(reader.error()->localizedDescription);
  const auto seconds = [](platform::MediaTime t) { return static_cast<double>(t.value) / t.timescale; };
  return first ? seconds(*last) - seconds(*first) : 0.0;
}

// The main queue of this process, and a way to run work there and wait for its value.
class MainQueue {
 public:
  MainQueue() : queue_(std::make_shared<platform::SerialQueue>("main")), scope_(queue_) {}

  const std::shared_ptr<platform::SerialQueue>& executor() const { return queue_; }

  template <class Task>
  auto run(Task task) {
    std::packaged_task<decltype(task())()> packaged(std::move(task));
    auto result = packaged.get_future();
    queue_->post([&packaged] { packaged(); });
    return result.get();
  }

 private:
  std::shared_ptr<platform::SerialQueue> queue_;
  platform::ScopedMainExecutor scope_;
};

// Between the recording's start and the walk's first step: the first frames show the first view.
constexpr auto kWalkLeadIn = std::chrono::milliseconds(500);
// How long the person holds still at the last view before the recording stops, in play time.
constexpr double kLastViewSeconds = 0.5;

// A wait that no progress ends is a hang: the replay stood still this long (real time).
constexpr double kHangSeconds = 120;

// Waits until `done` holds on the main queue, checking every 10 ms; false once `progress` (a time
// in seconds that only grows while the capture gets on) has stood still for kHangSeconds.
template <class Done, class Progress>
bool waitUntil(MainQueue& main, Done done, Progress progress) {
  auto stillSince = std::chrono::steady_clock::now();
  double last = progress();
  while (!main.run(done)) {
    const auto now = std::chrono::steady_clock::now();
    if (const double seen = progress(); seen > last) {
      last = seen;
      stillSince = now;
    } else if (std::chrono::duration<double>(now - stillSince).count() > kHangSeconds) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int capture(const Options& options) {
  if (fs::exists(options.out) && !fs::is_empty(options.out)) throw std::runtime_error(options.out.string() + " is not empty");
  const double length = recordingLength(options.recording);

  // The replay keeps pace with the capture: it plays the recording at its own rate but never ahead
  // of what the engine and the main queue have taken in, so a slow machine slows it and loses no
  // frame to the engine's newest-frame hand-over. Camera and motion play on one clock; the person
  // walks the recording once the recording runs.
  const auto queues = std::make_shared<platform::LabelledQueueTracker>(
      platform::queueProvider(), std::set<std::string>{vantelle::FrameProcessingManager::kQueueLabel});
  const platform::ScopedQueueProvider queuesInUse(queues);
  MainQueue main;
  const auto clock = std::make_shared<platform::ReplayClock>(platform::systemClock(), platform::ReplayClock::Walk::onRequest);
  const auto played = [&clock] { return std::chrono::duration<double>(clock->now()).count(); };
  platform::ReplayCaptureDevice::Options camera;
  camera.paced = true;
  camera.clock = clock;
  camera.keepUpWith = std::make_shared<platform::QueueRound>([queues] { return queues->live(); }, main.executor());
  auto opened = platform::ReplayCaptureDevice::open(options.recording, camera);
  if (auto* error = std::get_if<platform::Error>(&opened)) throw std::runtime_error(error->localizedDescription);
  const platform::ScopedCaptureDeviceDiscovery discovery(std::make_shared<platform::CaptureDeviceDiscovery>(
      std::vector<std::shared_ptr<platform::CaptureDevice>>{std::get<std::shared_ptr<platform::ReplayCaptureDevice>>(opened)},
      platform::AuthorizationStatus::authorized, [] { return true; }));
  const fs::path motionFile = options.recording / "motion.csv";
  const bool hasMotion = fs::is_regular_file(motionFile);
  std::optional<platform::ScopedMotionSource> motion;

  std::vector<std::string> phases;
  platform::Subscription subscription;
  auto adapter = main.run([&] {
    vantelle::CameraConfig config;
    config.stitchingMinCount = options.minKeyframes;
    StitchFlowAdapter::Services services;
    services.caches = options.out;
    auto made = StitchFlowAdapter::make(config, services);
    subscription = made->statePublisher().subscribe([&phases](const StitchFlowState& state) {
      const std::string phase(vantelle::rawValue(state.phase));
      if (phases.empty() || phases.back() != phase) {
        phases.push_back(phase);
        std::printf("phase %s\n", phase.c_str());
        std::fflush(stdout);
      }
    });
    return made;
  });
  std::promise<std::optional<platform::Error>> cameraReady;
  main.run([&] {
    adapter->cameraManager()->setupCamera(vantelle::CameraManager::CameraConfig::defaultConfig(),
                                          [&cameraReady](auto failure) { cameraReady.set_value(failure); });
    return 0;
  });
  if (const auto failure = cameraReady.get_future().get()) throw std::runtime_error(failure->localizedDescription);

  if (hasMotion) {
    motion.emplace(std::make_shared<platform::ReplayMotionSource>(platform::readMotionCsv(motionFile), clock,
                                                                  platform::MotionAvailability{}));
    main.run([&] {
      const vantelle::CameraConfig host;
      adapter->setupMotionMonitoring(static_cast<float>(host.allowRoll), static_cast<float>(host.allowPitch),
                                     static_cast<float>(host.allowVelocity));
      return 0;
    });
  }
  main.run([&] {
    adapter->startRecording();
    // The first frames of a recording never reach the engine: it starts on the first view.
    clock->requestWalk(kWalkLeadIn);
    return 0;
  });
  // Until the last frame has been filmed and taken in (frames of the last view follow it), unless the
  // capture ends first (a limit, an error).
  const bool filmed = waitUntil(main, [&] {
    return adapter->stateMachine().phase() != StitchFlowPhase::recording ||
           std::chrono::duration<double>(clock->walkNow()).count() >= length + kLastViewSeconds;
  }, played);
  if (!filmed) std::fprintf(stderr, "flow_capture: the replay stood still for %.0f s\n", kHangSeconds);
  main.run([&] { adapter->stateMachine().send(vantelle::StitchFlowEvent::stopRecording()); return 0; });
  // Stitching runs without the camera, so nothing marks its progress: only the hang ceiling ends it.
  const bool stitched = waitUntil(main, [&] {
    const auto phase = adapter->stateMachine().phase();
    return phase != StitchFlowPhase::processing && phase != StitchFlowPhase::recording;
  }, [] { return 0.0; });
  if (!stitched) std::fprintf(stderr, "flow_capture: stitching did not end within %.0f s\n", kHangSeconds);

  nlohmann::json summary;
  main.run([&] {
    adapter->onSubmitResult = [&summary](const std::string& panorama, const std::string& info, const std::string& video) {
      summary["panorama"] = panorama;
      summary["stitchingInfo"] = info;
      summary["video"] = video;
    };
    platform::NotificationCenter::shared().post({vantelle::NotificationNames::flowStitchSubmit, nullptr, nullptr});
    const auto& context = adapter->stateMachine().context();
    if (context.result) summary["keyframes"] = context.result->takeImages.size();
    if (context.error) {
      summary["error"] = static_cast<int>(context.error->kind());
      if (context.error->code() != 0) summary["errorCode"] = context.error->code();
      if (!context.error->error().localizedDescription.empty()) summary["errorText"] = context.error->error().localizedDescription;
    }
    return 0;
  });
  main.run([&] {
    subscription = {};
    adapter.reset();
    return 0;
  });
  summary["phases"] = phases;
  std::ofstream(options.out / "summary.json") << summary.dump(2) << '\n';
  if (!summary.contains("stitchingInfo")) {
    std::fprintf(stderr, "flow_capture: the capture did not complete (%s): %s\n", (options.out / "summary.json").c_str(),
                 summary.dump().c_str());
    return 1;
  }
  std::printf("stitching info %s\npanorama %s\nvideo %s\n", summary["stitchingInfo"].get<std::string>().c_str(),
              summary["panorama"].get<std::string>().c_str(), summary["video"].get<std::string>().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);  // the video encoder's statistics are not this program's output
  Options options;
  try {
    options = parse(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "flow_capture: %s\n%s", e.what(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Before anything of the framework runs: it reads its folders once, from these.
  platform::useFoldersBelow(options.dataRoot);
  try {
    return capture(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "flow_capture: %s\n", e.what());
    return 1;
  }
}
