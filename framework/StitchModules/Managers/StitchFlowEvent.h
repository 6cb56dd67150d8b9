#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "StitchModules/Managers/FlowError.h"
#include "StitchModules/Managers/InterruptionReason.h"
#include "StitchModules/Managers/StitchFlowContext.h"

namespace vantelle {

// Everything that can happen to a flow capture. Events are messages, not values: they have no equality.
struct StitchFlowEvent {
  struct StartRecording {
    std::string cachePath;           // the capture folder
    std::filesystem::path videoURL;  // the video file in it
  };
  struct Interrupted {
    InterruptionReason reason;
  };
  struct StitchingFinished {
    StitchResult output;  // the engine's result
    double duration;      // milliseconds from the start of the stitching wait; 0 when none ran
  };
  struct AddKeyframe {
    std::string path;        // the full-size keyframe JPEG
    std::string compressed;  // its reduced copy
  };
  struct UpdateRecording {
    std::int64_t frame;  // the frame count the clock carries
    double duration;     // seconds recorded
    std::string format;  // "HH:MM:SS"
  };
  struct Error {
    FlowError error;
  };
  struct StopRecording {};
  struct RecordingFinished {};  // the video file is closed, or there was nothing to close
  struct Reset {};

  using Payload = std::variant<StartRecording, Interrupted, StitchingFinished, AddKeyframe, UpdateRecording, Error,
                               StopRecording, RecordingFinished, Reset>;

  static StitchFlowEvent startRecording(std::string cachePath, std::filesystem::path videoURL) {
    return {StartRecording{std::move(cachePath), std::move(videoURL)}};
  }
  static StitchFlowEvent interrupted(InterruptionReason reason) { return {Interrupted{reason}}; }
  static StitchFlowEvent stitchingFinished(StitchResult output, double duration) {
    return {StitchingFinished{std::move(output), duration}};
  }
  static StitchFlowEvent addKeyframe(std::string path, std::string compressed) {
    return {AddKeyframe{std::move(path), std::move(compressed)}};
  }
  static StitchFlowEvent updateRecording(std::int64_t frame, double duration, std::string format) {
    return {UpdateRecording{frame, duration, std::move(format)}};
  }
  static StitchFlowEvent error(FlowError error) { return {Error{std::move(error)}}; }
  static StitchFlowEvent stopRecording() { return {StopRecording{}}; }
  static StitchFlowEvent recordingFinished() { return {RecordingFinished{}}; }
  static StitchFlowEvent reset() { return {Reset{}}; }

  Payload payload;
};

}  // namespace vantelle
