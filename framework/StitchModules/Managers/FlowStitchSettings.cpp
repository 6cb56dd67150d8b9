/*
 * Turns JSON text into the settings structures, writes the user settings back as JSON, and reads
 * the generation number out of a model identifier. Each readJson overload fills one structure, so
 * decoding works down from the whole document to its members. The overloads that hold lens presets
 * filter them right after reading, so both kinds of document come out without unusable ones.
 * Corrections are read as they stand, and isUsable leaves the decision about them to the caller.
 */
#include "StitchModules/Managers/FlowStitchSettings.h"

#include <charconv>
#include <limits>

#include "Utils/JsonReader.h"

namespace vantelle {
namespace {

constexpr std::size_t kIntrinsicCount = 9;
constexpr std::size_t kCoefficientCount = 5;

// Presets the camera could not use are not settings at all.
void dropUnusable(LensConfigs& presets) {
  // A preset with a shutterSpeed of 0 has no exposure duration, so its entry is erased while the
  // rest of the document is kept.
  std::erase_if(presets, [](const auto& entry) { return !isUsable(entry.second); });
}

}  // namespace

CorrectionConfig CorrectionConfig::builtIn() {
  return {.intrinsic = {1, 0, 0, 0, 1, 0, 0, 0, 1}, .coeffs = std::vector<float>(kCoefficientCount, 0.0f), .mode = 0};
}

// The mode is held in 64 bits but narrowed to 32 for the engine, so 2147483648, one above the
// 32-bit maximum, makes the whole correction unusable.
bool CorrectionConfig::isUsable() const {
  return intrinsic.size() == kIntrinsicCount && coeffs.size() == kCoefficientCount &&
         mode >= std::numeric_limits<std::int32_t>::min() && mode <= std::numeric_limits<std::int32_t>::max();
}

// The pointer leads into the map itself, so it must not outlive these settings or the removal of
// that entry.
const DeviceConfig* FlowStitchSettings::entry(std::string_view model) const {
  const auto found = deviceConfigs.find(model);
  return found == deviceConfigs.end() ? nullptr : &found->second;
}

void readJson(const nlohmann::json& value, const std::string& path, CorrectionConfig& out) {
  const JsonObjectReader members(value, path);
  members.required("intrinsic", out.intrinsic);
  members.required("coeffs", out.coeffs);
  members.required("mode", out.mode);
}

void readJson(const nlohmann::json& value, const std::string& path, Capabilities& out) {
  JsonObjectReader(value, path).required("isSupportUltraWide", out.isSupportUltraWide);
}

void readJson(const nlohmann::json& value, const std::string& path, DeviceConfig& out) {
  const JsonObjectReader members(value, path);
  members.required("lensConfigs", out.lensConfigs);
  members.required("correctionConfigs", out.correctionConfigs);
  members.optional("capabilities", out.capabilities);
  dropUnusable(out.lensConfigs);
}

void readJson(const nlohmann::json& value, const std::string& path, SeriesRule& out) {
  const JsonObjectReader members(value, path);
  members.optional("minMajorVersion", out.minMajorVersion);
  members.optional("maxMajorVersion", out.maxMajorVersion);
  members.optional("capabilities", out.capabilities);
}

void readJson(const nlohmann::json& value, const std::string& path, FlowStitchSettings& out) {
  const JsonObjectReader members(value, path);
  members.required("deviceConfigs", out.deviceConfigs);
  members.optional("seriesRules", out.seriesRules);
}

void readJson(const nlohmann::json& value, const std::string& path, FlowStitchUserSettings& out) {
  const JsonObjectReader members(value, path);
  members.required("lensConfigs", out.lensConfigs);
  members.optional("lastFetchedAt", out.lastFetchedAt);
  members.required("isFirstTime", out.isFirstTime);
  dropUnusable(out.lensConfigs);
}

Decoded<FlowStitchSettings> decodeFlowStitchSettings(std::string_view text) {
  return decodeJsonText<FlowStitchSettings>(text);
}

Decoded<FlowStitchUserSettings> decodeFlowStitchUserSettings(std::string_view text) {
  return decodeJsonText<FlowStitchUserSettings>(text);
}

nlohmann::json toJson(const FlowStitchUserSettings& settings) {
  auto presets = nlohmann::json::object();
  for (const auto& [lens, preset] : settings.lensConfigs) presets[lens] = toJson(preset);
  // Both members that reading requires are written even when there are no presets; an empty map
  // becomes an empty object.
  nlohmann::json coded = {{"lensConfigs", std::move(presets)}, {"isFirstTime", settings.isFirstTime}};
  if (settings.lastFetchedAt) coded["lastFetchedAt"] = *settings.lastFetchedAt;
  return coded;
}

std::optional<std::int64_t> extractMajorVersion(std::string_view model) {
  // Without a comma, find gives npos and substr keeps the whole text. "iPhone15,2" becomes
  // "iPhone15" and then "15", whereas "iPad13,4" keeps its letters and fails as a number below.
  std::string generation(model.substr(0, model.find(',')));
  // One pass from left to right: an occurrence that the removals join together stays.
  for (auto at = generation.find("iPhone"); at != std::string::npos; at = generation.find("iPhone", at)) {
    // The search goes on from the same position, where the following text has moved up. In
    // "iPhiPhoneone15" the match at 3 is erased, leaving "iPhone15"; searching from 3 finds
    // nothing more, so the result is none.
    generation.erase(at, 6);
  }
  std::string_view digits = generation;
  const bool plus = digits.starts_with('+');  // from_chars reads a minus sign only
  if (plus) digits.remove_prefix(1);
  // After the plus is removed, "+-5" would otherwise be read as -5, and a lone "+" leaves nothing
  // to read.
  if (digits.empty() || (plus && digits.front() == '-')) return std::nullopt;
  std::int64_t version = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  // The end check refuses leftover characters, as in "15x", and the error check covers text
  // without digits and numbers too large for 64 bits.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return version;
}

}  // namespace vantelle
