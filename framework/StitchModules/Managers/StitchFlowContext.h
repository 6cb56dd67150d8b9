#pragma once

// What one flow capture knows besides its phase: the recording, the stitching after stop, the finished
// result, the failure and the interruption. Plain values, built by the reducer on the main thread.
// Records compare member by member; the engine's result by identity.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StitchModules/Managers/FlowError.h"
#include "StitchModules/Managers/InterruptionReason.h"
#include "flow/bridge/NSStitchOutput.h"
#include "platform/dispatch/Clock.h"

namespace vantelle {

// The engine's stitching result, shared by every record that holds it; none when absent.
using StitchResult = std::shared_ptr<const lindqor::NSStitchOutput>;

// The recording part.
struct RecordingContext {
  std::string cachePath{};                      // the capture folder, no trailing separator
  std::filesystem::path videoURL{};             // "video_recording.mp4" in that folder
  std::int64_t frameCount = 0;                  // as the recording clock last reported it
  double duration = 0;                          // seconds recorded, by the recording clock
  std::string formatTime = "00:00:00";          // the clock text
  std::vector<std::string> takeImages{};        // full-size keyframe JPEGs, in order of arrival
  std::vector<std::string> compressedImages{};  // their reduced copies, same order

  friend bool operator==(const RecordingContext&, const RecordingContext&) = default;
};

// The stitching part, from the accepted stop on.
struct ProcessingContext {
  RecordingContext recordingContext{};  // the recording part as it was at stop
  platform::WallTime startTime{};       // when stop was accepted
  bool isStitching = true;              // true from stop on
  bool isRecordingComplete = false;     // the video file is closed
  bool isStitchingComplete = false;     // the engine's result has arrived
  StitchResult stitchResult{};          // that result
  double stitchDuration = 0;            // milliseconds from the start of the stitching wait to the result

  friend bool operator==(const ProcessingContext&, const ProcessingContext&) = default;
};

// A finished capture, as the review screens show it.
struct CompletionResult {
  std::string panoramaPath{};                   // the result's panorama; empty when the engine gave none
  std::string videoPath{};                      // the recorded video
  std::vector<std::string> takeImages{};        // the keyframes taken up to stop
  std::vector<std::string> compressedImages{};  // their reduced copies
  StitchResult stitchOutput{};                  // the engine's result
  double recordingDuration = 0;                 // seconds
  double stitchDuration = 0;                    // milliseconds

  friend bool operator==(const CompletionResult&, const CompletionResult&) = default;
};

// The whole context; every part may be absent.
struct StitchFlowContext {
  std::optional<RecordingContext> recording{};
  std::optional<ProcessingContext> processing{};
  std::optional<CompletionResult> result{};
  std::optional<FlowError> error{};
  std::optional<InterruptionReason> interruptionReason{};

  // The context with all parts absent.
  static const StitchFlowContext& empty();

  friend bool operator==(const StitchFlowContext&, const StitchFlowContext&) = default;
};

}  // namespace vantelle
