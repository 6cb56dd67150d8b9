#pragma once

// The flow mode's per-device settings: the device document (remote, cached or the resource default),
// keyed by model identifier with the fallback entry "defaultConfig", and the per-user file. Decoding is
// strict: a missing required member or a value of the wrong type anywhere rejects the whole document.
// Presets the camera could not use are dropped from their map while decoding.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StitchModules/Managers/LensConfig.h"
#include "Utils/JsonCoding.h"

namespace vantelle {

// Lens presets by lens key ("ultra_wide", "wide", "telephoto"; other keys are kept and never asked for).
using LensConfigs = std::map<std::string, LensConfig, std::less<>>;

// The lens correction handed to the flow engine at its set-up.
struct CorrectionConfig {
  std::vector<float> intrinsic{};  // the 3 x 3 camera matrix, row by row
  std::vector<float> coeffs{};     // the 5 distortion coefficients
  std::int64_t mode = 0;           // passed through to the engine as a 32-bit integer

  // The correction used when no document gives one: identity matrix, no distortion, mode 0.
  static CorrectionConfig builtIn();

  // Whether the engine can take it: 9 and 5 numbers and a mode within 32 bits.
  bool isUsable() const;

  friend bool operator==(const CorrectionConfig&, const CorrectionConfig&) = default;
};

// What a phone offers the flow screen.
struct Capabilities {
  bool isSupportUltraWide = true;

  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// The settings of one model.
struct DeviceConfig {
  LensConfigs lensConfigs{};
  CorrectionConfig correctionConfigs{};
  std::optional<Capabilities> capabilities{};

  friend bool operator==(const DeviceConfig&, const DeviceConfig&) = default;
};

// Capabilities for a range of iPhone generations (the number before the comma of the model identifier).
struct SeriesRule {
  std::optional<std::int64_t> minMajorVersion{};  // none: no lower bound
  std::optional<std::int64_t> maxMajorVersion{};  // none: no upper bound
  std::optional<Capabilities> capabilities{};     // none: the rule never matches

  friend bool operator==(const SeriesRule&, const SeriesRule&) = default;
};

// The device document.
struct FlowStitchSettings {
  std::map<std::string, DeviceConfig, std::less<>> deviceConfigs{};  // by model identifier, and "defaultConfig"
  std::optional<std::vector<SeriesRule>> seriesRules{};

  // The entry of `model`; none without one.
  const DeviceConfig* entry(std::string_view model) const;

  friend bool operator==(const FlowStitchSettings&, const FlowStitchSettings&) = default;
};

// The per-user file. Default-constructed it is the state before any file: no presets, no download,
// first time.
struct FlowStitchUserSettings {
  LensConfigs lensConfigs{};              // the presets in use
  std::optional<double> lastFetchedAt{};  // the last download, seconds since 1 January 2001 UTC
  bool isFirstTime = true;                // no ISO chosen by the user yet

  friend bool operator==(const FlowStitchUserSettings&, const FlowStitchUserSettings&) = default;
};

// The key of the entry every model falls back to.
inline constexpr std::string_view kDefaultConfigKey = "defaultConfig";

// The documents from their JSON text.
Decoded<FlowStitchSettings> decodeFlowStitchSettings(std::string_view text);
Decoded<FlowStitchUserSettings> decodeFlowStitchUserSettings(std::string_view text);

// The user file's JSON form; "lastFetchedAt" left out when absent.
nlohmann::json toJson(const FlowStitchUserSettings& settings);

// The iPhone generation of a model identifier: the part before the first comma without "iPhone", read
// as a decimal integer with an optional sign ("iPhone15,2" gives 15); none for anything else.
std::optional<std::int64_t> extractMajorVersion(std::string_view model);

}  // namespace vantelle
