#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "flow/bridge/NSStitchOutput.h"
#include "frame_source.h"

namespace flow_replay {

// Where the engine's inputs are and how frames are fed.
struct ReplaySettings {
  std::filesystem::path config;  // flow_stitch_config.json
  std::filesystem::path models;  // folder with best_int8, xfeat_2048_1280x720_fp16, lighterglue_L3_fp16 (.onnx)
  std::filesystem::path out;     // the engine's save folder: keyframes and panorama.jpg
  bool realtime = false;         // feed at the recording's pace instead of as fast as possible
};

// What one replay produced.
struct ReplaySummary {
  int frames = 0;                            // frames fed
  std::vector<int> keyframeFrames;           // index of each keyframe's frame
  std::vector<std::string> keyframePaths;    // full-size keyframe JPEGs
  std::optional<lindqor::NSStitchOutput> result;  // the run's result, when it succeeded
  std::vector<int64_t> errors;               // codes the engine reported
  std::vector<double> intakeMs;              // each frame's time in the bridge, milliseconds
  double feedMs = 0.0;                       // from the first frame to the last one's answer
  double lastFrameToPanoramaMs = 0.0;        // from the last frame's answer to the result
  double cpuMs = 0.0;                        // process CPU time over the whole run
};

// Sets the engine up through LindqorBridge, feeds every frame of `source`, stops and collects
// the result. Throws Error when the set-up fails.
ReplaySummary replay(FrameSource& source, const ReplaySettings& settings);

// The summary as JSON text: homographies, panorama size and path, score, keyframes, errors, timings.
std::string summaryJson(const ReplaySummary& summary);

}  // namespace flow_replay
