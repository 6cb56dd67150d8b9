/*
 * Turns the host's raw configuration values into ones the capture screens and photo processing can
 * use, replacing unusable numbers with defaults. The functions share no state and can be called in
 * any order. Only the panorama name has a side effect, a report when the group id is refused.
 */
#include "StitchModules/Managers/EntryMappings.h"

#include "Utils/ImageUtils.h"
#include "Utils/LogReporter.h"
#include "platform/foundation/Uuid.h"

namespace vantelle {

namespace {

constexpr std::int64_t kDefaultMaxCount = 200;
constexpr float kDefaultAngleLimit = 45;
constexpr std::size_t kMaxFileNameBytes = 255;  // what Linux file systems accept in one component

}  // namespace

std::int64_t screenMaxCount(std::int64_t stitchingMaxCount) {
  return stitchingMaxCount > 0 ? stitchingMaxCount : kDefaultMaxCount;
}

float screenAngleLimit(double configured) {
  return configured > 0 ? static_cast<float>(configured) : kDefaultAngleLimit;
}

// Zero, negative and NaN values all fail the comparison and give 0.
float screenVelocityLimit(double configured) {
  return configured > 0 ? static_cast<float>(configured) : 0.0f;
}

std::string_view reportModeLabel(std::int64_t userSelectedStitchingMode) {
  switch (stitchingModeFor(userSelectedStitchingMode)) {
    case StitchingMode::flow: return "Flow";
    case StitchingMode::video: return "Video";
    case StitchingMode::classic: return "Classic";
  }
  // Reached only if the mode matches no case; the switch has no default.
  return "Classic";
}

PhotoProcessConfig photoProcessConfig(const CameraConfig& config, ProcessedPhoto photo) {
  const bool isPanorama = photo == ProcessedPhoto::panorama;
  // A panorama gets neither location nor zoom comment, a keyframe can get both, and series and
  // video photos only the location.
  return {config.compressQuality, config.enableGEOLocator && !isPanorama, photo == ProcessedPhoto::flowKeyframe};
}

std::string panoramaFileName(const std::string& groupId) {
  const std::string name = groupId + ".jpg";
  // The limit counts bytes and includes the 4 of ".jpg", so a group id may have at most 251;
  // non-ASCII characters take several each.
  if (name.size() <= kMaxFileNameBytes && ImageUtils::withDirectory(name)) return name;
  LogReporter::shared().report("SDK_Error", {{"Panorama name refused", "the group id is not one plain file name: " + groupId}});
  return platform::makeUuidString() + ".jpg";
}

}  // namespace vantelle
