#pragma once

// The records of the host event reports: one stitching event with its message, and the crash record
// that crash capture stores and the flow screen reports. In JSON an absent field is left out (never
// null) and a missing or null member decodes as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/JsonCoding.h"

namespace vantelle {

// What happened; its text, not its name, goes to the host.
enum class StitchingLogEvent {
  aborted,          // "ZORBEL_STITCHING_ABORTED": the motion exceeded its threshold
  failed,           // "ZORBEL_STITCHING_FAILED": the flow engine reported an abnormal result or error
  success,          // "ZORBEL_STITCHING_SUCCESS": stitching completed
  longWait,         // "ZORBEL_STITCHING_LONG_WAIT": stitching is taking long
  timeout,          // "ZORBEL_STITCHING_TIMEOUT": stitching timed out
  excessiveImages,  // "ZORBEL_STITCHING_EXCESSIVE_IMAGES": more images than the limit
  overHeat,         // "ZORBEL_STITCHING_OVER_HIT": the device is hot
  overRecord,       // "ZORBEL_STITCHING_OVER_RECORDING": the longest recording was reached
  noKeyframe,       // "ZORBEL_STITCHING_NO_KEYFRAME": the recording ended without a keyframe
  minKeyframe,      // "ZORBEL_STITCHING_TOO_FEW_KEYFRAME": fewer keyframes than the minimum
  crashReport,      // "ZORBEL_STITCHING_CRASH_REPORT": a crash of the previous run was found
};

// The text the host receives for `event`.
std::string_view rawValue(StitchingLogEvent event);

// The event whose text is exactly `text`; none otherwise.
std::optional<StitchingLogEvent> stitchingLogEvent(std::string_view text);

// One crash, as stored under "SDK_CrashReport".
struct CrashReportInfo {
  std::optional<std::string> name;                     // exception or signal name
  std::optional<std::string> reason;                   // exception reason or signal description
  std::optional<std::int64_t> signal;                  // signal number; absent for exceptions
  std::optional<std::vector<std::string>> stackTrace;  // call-stack symbol lines; absent for exceptions
  std::optional<std::string> timestamp;                // local time of the crash, "yyyy-MM-dd HH:mm:ss"
  std::optional<float> zoomRatio;                      // the camera's zoom ratio then
  std::optional<std::string> activeResolution;         // the capture size then, e.g. "1920x1080"
};

// An event's details; the sender of each event decides which fields it fills.
struct StitchingMessage {
  std::optional<std::string> reason;              // why, e.g. "PITCH"
  std::optional<double> threshold;                // the limit that was passed
  std::optional<std::string> value;               // the measured value
  std::optional<std::int64_t> stitching;          // stitching time, milliseconds
  std::optional<std::int64_t> recording;          // recording time, seconds
  std::optional<std::int64_t> images;             // number of images
  std::optional<std::int64_t> stitchingMinCount;  // the configured minimum
  std::optional<std::string> resolution;          // the capture size
  std::optional<std::string> level;               // the thermal level's text
  std::optional<std::string> phase;               // the capture phase
  std::optional<std::string> camera;              // the lens
  std::optional<std::string> zoomRatio;           // the zoom ratio as text
  std::optional<CrashReportInfo> crash;           // the crash, for crashReport
};

// One event report.
struct StitchingLog {
  StitchingLogEvent event;   // what happened
  StitchingMessage message;  // its details
};

// The JSON forms, absent fields left out.
nlohmann::json toJson(const CrashReportInfo& crash);
nlohmann::json toJson(const StitchingMessage& message);

// The records from their JSON text; a member of the wrong type is an error.
Decoded<CrashReportInfo> decodeCrashReportInfo(std::string_view text);
Decoded<StitchingMessage> decodeStitchingMessage(std::string_view text);

}  // namespace vantelle
