#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/media/MediaTime.h"

namespace vantelle {

// A back lens of the flow camera. Its raw text is the key of the per-lens settings everywhere.
enum class LensType {
  ultraWide,  // "ultra_wide"
  wide,       // "wide"
  telephoto,  // "telephoto"
};

// Every lens in declaration order.
inline constexpr std::array<LensType, 3> allLensTypes{LensType::ultraWide, LensType::wide, LensType::telephoto};

// The lens's raw text: "ultra_wide", "wide" or "telephoto".
std::string_view rawValue(LensType lens);

// The lens named by `raw`; none for any other text.
std::optional<LensType> lensTypeFromRaw(std::string_view raw);

// The exposure preset of one lens.
struct LensConfig {
  float shutterSpeed = 0;  // exposure time in seconds, e.g. 0.002
  float iso = 0;           // sensor gain

  friend bool operator==(const LensConfig&, const LensConfig&) = default;
};

// The duration of an exposure of `shutterSpeed` seconds: 1/t s, t being the reciprocal computed in
// 32-bit float and truncated (0.002 gives 1/499 s). None for a speed whose reciprocal is not at least 1
// or does not fit 32 bits (0 or less, longer than 1 s, 1e-12, NaN).
std::optional<platform::MediaTime> exposureDuration(float shutterSpeed);

// Whether the camera can turn `preset` into an exposure (exposureDuration gives one).
bool isUsable(const LensConfig& preset);

// The JSON forms. A lens is its raw text. A preset always writes both "shutterSpeed" and "iso" (floats
// with the fewest digits that read back to the same float) and requires both when read.
nlohmann::json toJson(LensType lens);
nlohmann::json toJson(const LensConfig& config);
// Each fills `out` from `value` or throws JsonReadError naming `path` (Utils/JsonReader.h).
void readJson(const nlohmann::json& value, const std::string& path, LensType& out);
void readJson(const nlohmann::json& value, const std::string& path, LensConfig& out);

}  // namespace vantelle
