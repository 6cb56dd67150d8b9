#include "StitchModules/Managers/LensConfig.h"

#include "Utils/JsonCoding.h"
#include "Utils/JsonReader.h"

namespace vantelle {

std::string_view rawValue(LensType lens) {
  switch (lens) {
    case LensType::ultraWide: return "ultra_wide";
    case LensType::wide: return "wide";
    case LensType::telephoto: return "telephoto";
  }
  return "wide";
}

std::optional<LensType> lensTypeFromRaw(std::string_view raw) {
  for (LensType lens : allLensTypes) {
    if (rawValue(lens) == raw) return lens;
  }
  return std::nullopt;
}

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
