#include "Model/StitchingLog.h"

#include "Utils/EnumTexts.h"
#include "Utils/JsonReader.h"

namespace vantelle {
namespace {

constexpr EnumTexts<StitchingLogEvent, 11> kEventTexts{{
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

// Calls `visit(name, field)` for each field of a crash record (const or not), in coding-key order:
// the one list that encoding and decoding share.
template <class Crash, class Visit>
void forEachCrashField(Crash& crash, Visit visit) {
  visit("name", crash.name);
  visit("reason", crash.reason);
  visit("signal", crash.signal);
  visit("stackTrace", crash.stackTrace);
  visit("timestamp", crash.timestamp);
  visit("zoomRatio", crash.zoomRatio);
  visit("activeResolution", crash.activeResolution);
}

// The same for an event's details.
template <class Message, class Visit>
void forEachMessageField(Message& message, Visit visit) {
  visit("reason", message.reason);
  visit("threshold", message.threshold);
  visit("value", message.value);
  visit("stitching", message.stitching);
  visit("recording", message.recording);
  visit("images", message.images);
  visit("stitchingMinCount", message.stitchingMinCount);
  visit("resolution", message.resolution);
  visit("level", message.level);
  visit("phase", message.phase);
  visit("camera", message.camera);
  visit("zoomRatio", message.zoomRatio);
  visit("crash", message.crash);
}

}  // namespace

std::string_view rawValue(StitchingLogEvent event) { return textOf(kEventTexts, event); }

std::optional<StitchingLogEvent> stitchingLogEvent(std::string_view text) { return caseOf(kEventTexts, text); }

nlohmann::json toJson(const CrashReportInfo& crash) {
  auto coded = nlohmann::json::object();
  forEachCrashField(crash, [&](const char* name, const auto& field) { putIfPresent(coded, name, field); });
  return coded;
}

nlohmann::json toJson(const StitchingMessage& message) {
  auto coded = nlohmann::json::object();
  forEachMessageField(message,
                      [&](const char* name, const auto& field) { putIfPresent(coded, name, field); });
  return coded;
}

void readJson(const nlohmann::json& value, const std::string& path, CrashReportInfo& out) {
  const JsonObjectReader members(value, path);
  forEachCrashField(out, [&](const char* name, auto& field) { members.optional(name, field); });
}

void readJson(const nlohmann::json& value, const std::string& path, StitchingMessage& out) {
  const JsonObjectReader members(value, path);
  forEachMessageField(out, [&](const char* name, auto& field) { members.optional(name, field); });
}

Decoded<CrashReportInfo> decodeCrashReportInfo(std::string_view text) {
  return decodeJsonText<CrashReportInfo>(text);
}

Decoded<StitchingMessage> decodeStitchingMessage(std::string_view text) {
  return decodeJsonText<StitchingMessage>(text);
}

}  // namespace vantelle
