/*
 * Converts lens types and presets to and from JSON and turns a shutter speed into an exposure
 * duration. The strings in rawValue serve both directions, since the reverse lookup compares each
 * lens with them. A preset counts as usable exactly when its speed yields a duration.
 */
#include "StitchModules/Managers/LensConfig.h"

#include <cmath>

#include "Utils/JsonCoding.h"
#include "Utils/JsonReader.h"

namespace vantelle {

std::string_view rawValue(LensType lens) {
  switch (lens) {
    case LensType::ultraWide: return "ultra_wide";
    case LensType::wide: return "wide";
    case LensType::telephoto: return "telephoto";
  }
  // Reached only by a value outside the enumeration, such as one cast from an integer.
  return "wide";
}

std::optional<LensType> lensTypeFromRaw(std::string_view raw) {
  for (LensType lens : allLensTypes) {
    if (rawValue(lens) == raw) return lens;
  }
  return std::nullopt;
}

std::optional<platform::MediaTime> exposureDuration(float shutterSpeed) {
  // The negated comparison refuses NaN as well as zero and negative speeds.
  if (!(shutterSpeed > 0)) return std::nullopt;
  const float reciprocal = 1.0f / shutterSpeed;
  // 2^31 is the first float beyond the 32-bit range; below 1 the duration would be 1/0.
  if (!(reciprocal >= 1.0f && reciprocal < 2147483648.0f)) return std::nullopt;
  // The cast cuts off the fraction: 0.25 s gives 1/4, and 0.3 s has the reciprocal 3.33 and gives
  // 1/3.
  return platform::MediaTime{1, static_cast<std::int32_t>(reciprocal)};
}

bool isUsable(const LensConfig& preset) { return exposureDuration(preset.shutterSpeed).has_value(); }

nlohmann::json toJson(LensType lens) { return std::string(rawValue(lens)); }

nlohmann::json toJson(const LensConfig& config) {
  return {{"shutterSpeed", floatJson(config.shutterSpeed)}, {"iso", floatJson(config.iso)}};
}

void readJson(const nlohmann::json& value, const std::string& path, LensType& out) {
  std::string raw;
  readJson(value, path, raw);
  const auto lens = lensTypeFromRaw(raw);
  if (!lens) failJsonRead(path, "unknown lens \"" + raw + "\"");
  out = *lens;
}

void readJson(const nlohmann::json& value, const std::string& path, LensConfig& out) {
  const JsonObjectReader members(value, path);
  members.required("shutterSpeed", out.shutterSpeed);
  members.required("iso", out.iso);
}

}  // namespace vantelle
