/*
 * Maps engine status codes to a localization key and a severity level, and severity levels to
 * banner colours. The same levels rank hints in HintGate, the only part here with state, which
 * settles whether a new hint may replace the current one. The tilt functions stand apart and judge
 * how upright the phone is from gravity alone.
 */
#include "StitchModules/Views/VideoHint.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace vantelle {

std::optional<std::string_view> sdkErrorHintKey(int code) {
  static constexpr std::pair<int, std::string_view> kKeys[] = {
      {100, "stitching_fail"},
      {101, "missing_tips"},
      {102, "missing_tips"},
      {103, ""},
      {106, "not_move"},
      {200, "exceed_max_image_number"},
      {201, "stitching_fail"},
      {202, "reset_tracking"},
      {300, "invalid_directory"},
      {301, "fail_to_save_image"},
      {302, "invalid_panorama_size"},
      {304, "invalid_preview_aspect_ratio"},
      {305, "invalid_model"},
      {306, "invalid_config"},
      {307, "out_of_memory"},
      {308, "unififialized_model"},
      {309, "fail_to_infer"},
      {310, "un_initiakize_sdk"},
      {311, "fail_to_init_logger"},
      {312, "gyroscope_not_found"},
  };
  // Codes without a row, such as 104 or 203, end at nullopt.
  for (const auto& [known, key] : kKeys) {
    if (known == code) return key;
  }
  return std::nullopt;
}

int sdkErrorHintLevel(int code) {
  return code < VideoHintCodes::FATAL_INVALID_DIRECTORY ? VideoHintCodes::LEVEL_WARNING : VideoHintCodes::LEVEL_ERROR;
}

RgbColor hintTextBackground(int level) {
  switch (level) {
    case VideoHintCodes::LEVEL_WARNING: return colorFromHexString("AFffa500");
    case VideoHintCodes::LEVEL_ERROR: return colorFromHexString("AFF53F3F");
    default: return colorFromHexString("AF666666");
  }
}

RgbColor hintGradientColor(int level) {
  switch (level) {
    case VideoHintCodes::LEVEL_WARNING: return {1.0, 0.64, 0.0};
    case VideoHintCodes::LEVEL_ERROR: return {0.7, 0.07, 0.07};
    default: return {0, 0, 0};
  }
}

std::optional<HintGate::Admission> HintGate::offer(std::int64_t now, int level, bool hasText) {
  // A warning shown at second 10 holds back another warning at 11 but lets an error through; at 12
  // the difference reaches 2 and every level passes.
  if (lastTime_ && now - *lastTime_ < 2 && lastHintLeve_ >= level) return std::nullopt;
  Admission admission;
  // Before the first hint the strip keeps the gradient it was built with.
  if (level != lastHintLeve_ && lastHintLeve_ != 0) admission.stripLevel = level;
  lastHintLeve_ = level;
  // An empty hint leaves the running span's start alone, though its level is already what the next
  // offer is compared with.
  if (hasText) lastTime_ = now;
  return admission;
}

TiltAngles tiltAngles(const platform::MotionVector& gravity) {
  constexpr double kDegrees = 180 / std::numbers::pi;
  // Gravity (0.5, -0.5, 0) gives a yaw of atan2(0.5, 0.5), 45 degrees, and no pitch.
  return {std::atan2(gravity.x, -gravity.y) * kDegrees, std::atan2(-gravity.z, -gravity.y) * kDegrees};
}

bool isUprightEnough(const TiltAngles& tilt, float allowYaw, float allowPitch) {
  return std::abs(tilt.yaw) <= allowYaw && std::abs(tilt.pitch) <= allowPitch;
}

}  // namespace vantelle
