#pragma once

namespace vantelle {

// Why recording stopped short of the user's stop. Two reasons carry a code and compare by it too.
class InterruptionReason {
 public:
  enum class Kind {
    maxDurationReached,  // the recording clock reached the longest recording (code 1004)
    sdkError,            // the engine took more keyframes than configured (code 606)
    motionExceeded,      // the motion monitor saw a tilt or speed beyond its limit
    systemInterrupted,   // the application went to the background while recording
  };

  static InterruptionReason maxDurationReached(int code) { return {Kind::maxDurationReached, code}; }
  static InterruptionReason sdkError(int code) { return {Kind::sdkError, code}; }
  static InterruptionReason motionExceeded() { return {Kind::motionExceeded, 0}; }
  static InterruptionReason systemInterrupted() { return {Kind::systemInterrupted, 0}; }

  Kind kind() const { return kind_; }
  // The code of maxDurationReached and sdkError; 0 for the others.
  int code() const { return code_; }

  friend bool operator==(const InterruptionReason&, const InterruptionReason&) = default;

 private:
  InterruptionReason(Kind kind, int code) : kind_(kind), code_(code) {}

  Kind kind_;
  int code_;
};

}  // namespace vantelle
