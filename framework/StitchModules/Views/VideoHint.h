#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Utils/HexColor.h"
#include "platform/devices/DeviceMotion.h"

namespace vantelle {

// The video engine's status codes and the severity levels of the video screen's hints, under the
// names the hint banner gives them (GuideTake inherits them).
struct VideoHintCodes {
  static constexpr int WARN_INVALID_ORIENTATION = 100;
  static constexpr int WARN_NOT_ENOUGH_FEATURES = 101;
  static constexpr int WARN_FAILED_TO_MATCH = 102;
  static constexpr int WARN_OUTSIDE_ROI_FOR_SHOOTING = 103;
  static constexpr int WARN_DISTANCE_TOO_FAR = 104;
  static constexpr int WARN_DISTANCE_TOO_CLOSE = 105;
  static constexpr int WARN_MOVING_TOO_FAST = 106;
  static constexpr int WARN_YAW_TOO_SMALL = 107;
  static constexpr int WARN_YAW_TOO_LARGE = 108;
  static constexpr int WARN_PITCH_TOO_SMALL = 109;
  static constexpr int WARN_PITCH_TOO_LARGE = 110;
  static constexpr int WARN_ROLL_TOO_SMALL = 111;
  static constexpr int WARN_ROLL_TOO_LARGE = 112;
  static constexpr int TASK_EXCEED_MAX_IMAGE_NUMBER = 200;
  static constexpr int TASK_FAILED_TO_STITCH = 201;
  static constexpr int TASK_RESET_TRACKING = 202;
  static constexpr int TASK_CANNOT_DELETE_FIRST_IMAGE = 203;
  static constexpr int FATAL_INVALID_DIRECTORY = 300;
  static constexpr int FATAL_FAIL_TO_SAVE_IMAGE = 301;
  static constexpr int FATAL_INVALID_PANORAMA_SIZE = 302;
  static constexpr int FATAL_INVALID_PREVIEW_SIZE = 303;
  static constexpr int FATAL_INVALID_PREVIEW_ASPECT_RATIO = 304;
  static constexpr int FATAL_INVALID_MODEL = 305;
  static constexpr int FATAL_INVALID_CONFIG = 306;
  static constexpr int FATAL_OUT_OF_MEMORY = 307;
  static constexpr int FATAL_INFER_WITH_UNINITIALIZED_MODEL = 308;
  static constexpr int FATAL_FAIL_TO_INFER = 309;
  static constexpr int FATAL_START_TASK_BEFORE_INITIALIZE_SDK = 310;
  static constexpr int FATAL_FAIL_TO_INIT_LOGGER = 311;
  static constexpr int FATAL_GYROSCOPE_NOT_FOUND = 312;

  static constexpr int LEVEL_DEFAULT = -1;  // plain guidance
  static constexpr int LEVEL_WARNING = 1;   // a problem with the current view
  static constexpr int LEVEL_ERROR = 2;     // a failure of the engine
};

// The localization key of the hint for engine code `code`; the empty key for 103 (the hint is
// cleared); none where the engine explains the code in its own words.
std::optional<std::string_view> sdkErrorHintKey(int code);

// The level of the hint for engine code `code`: a warning below 300, an error from 300 on.
int sdkErrorHintLevel(int code);

// The background of the hint text for `level`: orange for warnings, red for errors, grey otherwise.
RgbColor hintTextBackground(int level);

// The opaque middle colour of the strip's vertical gradient for `level` (its two ends are the same
// colour at half alpha): orange for warnings, dark red for errors, black otherwise.
RgbColor hintGradientColor(int level);

// Keeps a hint on screen for a moment: within the second it was shown and the next one, only a hint
// of a strictly higher level replaces it. Times are whole seconds on a steady clock.
class HintGate {
 public:
  // What showing an admitted hint changes besides its text.
  struct Admission {
    std::optional<int> stripLevel;  // the level whose gradient the strip takes now; none: it keeps its own
  };

  // Offers a hint of `level` at second `now`; none when the gate drops it. An empty hint (no text) is
  // admitted like any other and records its level, but does not start a new protected span.
  std::optional<Admission> offer(std::int64_t now, int level, bool hasText);

  // When the last hint with text was shown; none before the first.
  std::optional<std::int64_t> lastTime() const { return lastTime_; }
  // The level of the last hint shown; 0 before the first.
  int lastHintLeve() const { return lastHintLeve_; }

 private:
  std::optional<std::int64_t> lastTime_;
  int lastHintLeve_ = 0;
};

// How far a phone leans, in degrees, from its gravity vector: yaw sideways (positive with the top
// edge to the right of upright), pitch forwards or backwards; both 0 for an upright portrait phone
// with its screen facing the user.
struct TiltAngles {
  double yaw = 0;
  double pitch = 0;
};
TiltAngles tiltAngles(const platform::MotionVector& gravity);

// True when neither angle exceeds its limit (degrees).
bool isUprightEnough(const TiltAngles& tilt, float allowYaw, float allowPitch);

}  // namespace vantelle
