/*
 * Feeds the frames of a source one by one to the engine's bridge, times the work and turns the
 * outcome into JSON. Keyframes are recorded from the bridge's direct answers, while the final
 * result and error codes arrive through a delegate that writes into the same summary. Tasks the
 * bridge posts are held in a list and run on the calling thread after the bridge has stopped, so
 * the order feed, stop, run, return matters.
 */
#include "replay.h"

#include <time.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "flow/bridge/LindqorBridge.h"

namespace flow_replay {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the time of all threads of the process, so over a run it can exceed the elapsed time.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The tool's main queue: tasks wait until the main thread runs them.
class TaskList {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Runs every task posted so far, in order.
  void run() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      // Taking the tasks out under the lock and running them without it lets a task post another
      // without deadlock; the new one waits for the next run().
      due.swap(tasks_);
    }
    for (auto& task : due) task();
  }

 private:
  std::mutex mutex_;                         // guards tasks_
  std::vector<std::function<void()>> tasks_;  // posted, not yet run
};

// Collects the engine's messages into the summary.
struct Collector : lindqor::StitcherDelegate {
  // Keeps a reference, so the summary must outlive the collector. A later result replaces an
  // earlier one, while error codes add up.
  explicit Collector(ReplaySummary& summary) : summary(summary) {}
  void didProduceStitchResult(const lindqor::NSStitchOutput& output) override { summary.result = output; }
  void didFailWithError(int64_t code) override { summary.errors.push_back(code); }
  ReplaySummary& summary;
};

std::string model(const ReplaySettings& settings, const char* name) {
  return (settings.models / (std::string(name) + ".onnx")).string();
}

}  // namespace

ReplaySummary replay(FrameSource& source, const ReplaySettings& settings) {
  ReplaySummary summary;
  // Declared before the bridge, whose callback refers to it, and so destroyed after it.
  TaskList main_queue;
  auto collector = std::make_shared<Collector>(summary);
  lindqor::LindqorBridge bridge([&main_queue](std::function<void()> task) { main_queue.post(std::move(task)); });
  bridge.setDelegate(collector);
  // The || skips start() when init() fails; either failure ends the replay before a frame is read.
  if (!bridge.init(settings.config.string(), settings.out.string(), {}, {}, 0, model(settings, "best_int8"),
                   model(settings, "xfeat_2048_1280x720_fp16"), model(settings, "lighterglue_L3_fp16")) ||
      !bridge.start(1.0f)) {
    throw Error("the flow engine cannot be set up (601): check the configuration and the models in " +
                settings.models.string());
  }

  const double cpu_start = cpuMs();
  const Clock::time_point start = Clock::now();
  std::optional<int64_t> first_timestamp;
  while (std::optional<SourceFrame> frame = source.next()) {
    if (settings.realtime) {
      if (!first_timestamp) first_timestamp = frame->timestamp;
      // Each deadline counts from the common start, not from the previous frame, so delays do not
      // add up. With a first timestamp of 5000, a frame at 5033 is due 33 ms after the start; if
      // that moment has passed, the call returns at once.
      std::this_thread::sleep_until(start + std::chrono::milliseconds(frame->timestamp - *first_timestamp));
    }
    lindqor::NSFrameDataInput input;
    input.setBufferFormat(1);
    input.setFrameWidth(frame->width);
    input.setFrameHeight(frame->height);
    input.setFrameTimestamp(frame->timestamp);
    input.setFrameBufferData(std::move(frame->nv12));
    // Taken after the input is filled, so the intake time leaves out decoding and any pacing
    // sleep.
    const Clock::time_point handed = Clock::now();
    const std::optional<lindqor::NSFrameDataOutput> answer = bridge.processFrame(input);
    summary.intakeMs.push_back(msSince(handed));
    if (answer && answer->isKeyframe()) {
      // The counter is raised only further down, so this is a zero-based index: a keyframe from
      // the first frame is stored as 0.
      summary.keyframeFrames.push_back(summary.frames);
      summary.keyframePaths.push_back(answer->localPath());
    }
    ++summary.frames;
  }
  // Includes reading the source and, in realtime mode, the sleeps.
  summary.feedMs = msSince(start);
  const Clock::time_point last_frame = Clock::now();
  bridge.stop();
  summary.lastFrameToPanoramaMs = msSince(last_frame);
  summary.cpuMs = cpuMs() - cpu_start;
  // Posted tasks have waited until now. Without this call, whatever they deliver to the collector
  // would be missing from the returned summary.
  main_queue.run();
  return summary;
}

std::string summaryJson(const ReplaySummary& summary) {
  nlohmann::json json = {
      {"frames", summary.frames},
      {"keyframe_frames", summary.keyframeFrames},
      {"keyframes", summary.keyframePaths},
      {"errors", summary.errors},
      {"timings_ms",
       {{"feed", summary.feedMs}, {"last_frame_to_panorama", summary.lastFrameToPanoramaMs}, {"cpu", summary.cpuMs}}},
  };
  // The four keys below exist only when there is a result, so readers of the JSON must allow for
  // their absence.
  if (const auto& result = summary.result) {
    nlohmann::json homographies = nlohmann::json::array();
    // The flat list is cut into groups of nine floats, and an incomplete tail is dropped: 20
    // values give two groups, starting at 0 and 9.
    for (size_t i = 0; i + 9 <= result->homography().size(); i += 9) {
      homographies.push_back(std::vector<float>(result->homography().begin() + i, result->homography().begin() + i + 9));
    }
    json["panorama"] = result->panoramaPath().value_or("");
    json["size"] = {result->panoramaWidth(), result->panoramaHeight()};
    json["score"] = result->score();
    json["homographies"] = homographies;
  }
  return json.dump(2);
}

}  // namespace flow_replay
