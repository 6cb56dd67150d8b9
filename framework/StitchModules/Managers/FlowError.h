#pragma once

#include <cstdint>
#include <utility>

#include "platform/foundation/Error.h"

namespace vantelle {

// Why a flow capture failed. Errors compare by kind, and a stitching failure also by its code: two
// camera errors are the same failure whatever the platform said, two time-outs whatever they waited.
class FlowError {
 public:
  enum class Kind {
    cameraError,           // the flow camera reported a runtime error or could not be configured
    recordingFailed,       // the video writer failed
    stitchingFailed,       // the engine reported an error other than 606, or refused to start (-1)
    timeout,               // the stitching wait passed its maximum
    recordingSetupFailed,  // the capture folder or video file could not be prepared at start
    noKeyframes,           // stop without any keyframe
    minKeyframes,          // stop with fewer keyframes than the configured minimum
    invalidState,          // an event needed a part of the context that was absent
  };

  static FlowError cameraError(platform::Error error) { return {Kind::cameraError, std::move(error), 0}; }
  static FlowError recordingFailed(platform::Error error) { return {Kind::recordingFailed, std::move(error), 0}; }
  static FlowError stitchingFailed(int code) { return {Kind::stitchingFailed, {}, code}; }
  static FlowError timeout(std::int64_t elapsedMilliseconds) { return {Kind::timeout, {}, elapsedMilliseconds}; }
  static FlowError recordingSetupFailed() { return {Kind::recordingSetupFailed, {}, 0}; }
  static FlowError noKeyframes() { return {Kind::noKeyframes, {}, 0}; }
  static FlowError minKeyframes() { return {Kind::minKeyframes, {}, 0}; }
  static FlowError invalidState() { return {Kind::invalidState, {}, 0}; }

  Kind kind() const { return kind_; }
  // The platform's error of cameraError and recordingFailed; an empty error for the others.
  const platform::Error& error() const { return error_; }
  // The engine's code of stitchingFailed; 0 for the others.
  int code() const { return kind_ == Kind::stitchingFailed ? static_cast<int>(number_) : 0; }
  // How long the stitching wait had run, for timeout; 0 for the others.
  std::int64_t elapsedMilliseconds() const { return kind_ == Kind::timeout ? number_ : 0; }

  friend bool operator==(const FlowError& a, const FlowError& b) { return a.kind_ == b.kind_ && a.code() == b.code(); }

 private:
  FlowError(Kind kind, platform::Error error, std::int64_t number)
      : kind_(kind), error_(std::move(error)), number_(number) {}

  Kind kind_;
  platform::Error error_;  // cameraError, recordingFailed
  std::int64_t number_;    // stitchingFailed: the code; timeout: the milliseconds
};

}  // namespace vantelle
