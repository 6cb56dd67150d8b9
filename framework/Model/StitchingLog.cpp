#include "Model/StitchingLog.h"

#include <array>
#include <utility>

#include "Utils/JsonReader.h"

namespace vantelle {
namespace {

constexpr std::array<std::pair<StitchingLogEvent, std::string_view>, 11> kEventTexts{{
    {StitchingLogEvent::aborted, "ZORBEL_STITCHING_ABORTED"},
    {StitchingLogEvent::failed, "ZORBEL_STITCHING_FAILED"},
    {StitchingLogEvent::success, "ZORBEL_STITCHING_SUCCESS"},
    {StitchingLogEvent::longWait, "ZORBEL_STITCHING_LONG_WAIT"},
    {StitchingLogEvent::timeout, "ZORBEL_STITCHING_TIMEOUT"},
    {StitchingLogEvent::excessiveImages, "ZORBEL_STITCHING_EXCESSIVE_IMAGES"},
    {StitchingLogEvent::overHeat, "ZORBEL_STITCHING_OVER_HIT"},
    {StitchingLogEvent::overRecord, "ZORBEL_STITCHING_OVER_RECORDING"},
    {StitchingLogEvent::noKeyframe, "ZORBEL_STITCHING_NO_KEYFRAME"},
    {StitchingLogEvent::minKeyframe, "ZORBEL_STITCHING_TOO_FEW_KEYFRAME"},
    {StitchingLogEvent::crashReport, "ZORBEL_STITCHING_CRASH_REPORT"},
}};

// Sets `name` in `object` when `field` holds a value.
template <class T>
void putIfPresent(nlohmann::json& object, const char* name, const std::optional<T>& field) {
  if (!field) return;
  if constexpr (std::is_same_v<T, float>) {
    object[name] = floatJson(*field);
  } else if constexpr (std::is_same_v<T, CrashReportInfo>) {
    object[name] = toJson(*field);
  } else {
    object[name] = *field;
  }
}

}  // namespace

std::string_view rawValue(StitchingLogEvent event) {
  for (const auto& [candidate, text] : kEventTexts) {
    if (candidate == event) return text;
  }
  return {};
}

std::optional<StitchingLogEvent> stitchingLogEvent(std::string_view text) {
  for (const auto& [event, candidate] : kEventTexts) {
    if (candidate == text) return event;
  }
  return std::nullopt;
}

nlohmann::json toJson(const CrashReportInfo& crash) {
  auto coded = nlohmann::json::object();
  putIfPresent(coded, "name", crash.name);
  putIfPresent(coded, "reason", crash.reason);
  putIfPresent(coded, "signal", crash.signal);
  putIfPresent(coded, "stackTrace", crash.stackTrace);
  putIfPresent(coded, "timestamp", crash.timestamp);
  putIfPresent(coded, "zoomRatio", crash.zoomRatio);
  putIfPresent(coded, "activeResolution", crash.activeResolution);
  return coded;
}

nlohmann::json toJson(const StitchingMessage& message) {
  auto coded = nlohmann::json::object();
  putIfPresent(coded, "reason", message.reason);
  putIfPresent(coded, "threshold", message.threshold);
  putIfPresent(coded, "value", message.value);
  putIfPresent(coded, "stitching", message.stitching);
  putIfPresent(coded, "recording", message.recording);
  putIfPresent(coded, "images", message.images);
  putIfPresent(coded, "stitchingMinCount", message.stitchingMinCount);
  putIfPresent(coded, "resolution", message.resolution);
  putIfPresent(coded, "level", message.level);
  putIfPresent(coded, "phase", message.phase);
  putIfPresent(coded, "camera", message.camera);
  putIfPresent(coded, "zoomRatio", message.zoomRatio);
  putIfPresent(coded, "crash", message.crash);
  return coded;
}

void readJson(const nlohmann::json& value, const std::string& path, CrashReportInfo& out) {
  const JsonObjectReader members(value, path);
  members.optional("name", out.name);
  members.optional("reason", out.reason);
  members.optional("signal", out.signal);
  members.optional("stackTrace", out.stackTrace);
  members.optional("timestamp", out.timestamp);
  members.optional("zoomRatio", out.zoomRatio);
  members.optional("activeResolution", out.activeResolution);
}

void readJson(const nlohmann::json& value, const std::string& path, StitchingMessage& out) {
  const JsonObjectReader members(value, path);
  members.optional("reason", out.reason);
  members.optional("threshold", out.threshold);
  members.optional("value", out.value);
  members.optional("stitching", out.stitching);
  members.optional("recording", out.recording);
  members.optional("images", out.images);
  members.optional("stitchingMinCount", out.stitchingMinCount);
  members.optional("resolution", out.resolution);
  members.optional("level", out.level);
  members.optional("phase", out.phase);
  members.optional("camera", out.camera);
  members.optional("zoomRatio", out.zoomRatio);
  members.optional("crash", out.crash);
}

Decoded<CrashReportInfo> decodeCrashReportInfo(std::string_view text) {
  return decodeJsonText<CrashReportInfo>(text);
}

Decoded<StitchingMessage> decodeStitchingMessage(std::string_view text) {
  return decodeJsonText<StitchingMessage>(text);
}

}  // namespace vantelle
