#include "StitchModules/Controllers/FlowCaptureReports.h"

#include <cmath>

#include "Utils/NumberText.h"

namespace vantelle {
namespace {

// The recording seconds: 0 without a recording context, none for a duration without an integer part.
std::optional<std::int64_t> recordingSeconds(const FlowReportFacts& facts) {
  return facts.recordingDuration ? wholePart(*facts.recordingDuration) : std::optional<std::int64_t>(0);
}

std::optional<std::string> columnZoomText(const FlowReportFacts& facts) {
  if (!facts.columnZoom) return std::nullopt;
  return doubleText(*facts.columnZoom);
}

StitchingMessage cameraFields(const FlowReportFacts& facts) {
  StitchingMessage message;
  message.resolution = facts.resolution;
  message.zoomRatio = floatText(facts.cameraZoom);
  return message;
}

StitchingLog waitReport(StitchingLogEvent event, const FlowReportFacts& facts, std::int64_t elapsedMilliseconds) {
  StitchingMessage message = cameraFields(facts);
  message.stitching = elapsedMilliseconds;
  message.recording = recordingSeconds(facts);
  return {event, std::move(message)};
}

// The fields of the two keyframe failures, which name the lens and the column's choice.
StitchingMessage lensFields(const FlowReportFacts& facts) {
  StitchingMessage message;
  message.recording = recordingSeconds(facts);
  message.resolution = facts.resolution;
  message.camera = std::string(rawValue(facts.lens));
  message.zoomRatio = columnZoomText(facts);
  return message;
}

std::string_view motionReason(MotionMonitor::MotionWarningType::Case kind) {
  using Case = MotionMonitor::MotionWarningType::Case;
  switch (kind) {
    case Case::pitchExceeded: return "PITCH";
    case Case::rollExceeded: return "ROLL";
    default: return "VELOCITY";
  }
}

}  // namespace

std::optional<std::int64_t> wholePart(double value) {
  // 2^63 is exact as a double; every double below it truncates into range.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

StitchingLog recordMaxDurationReachedReport(const FlowReportFacts& facts, std::int64_t maxRecordingSecs) {
  StitchingMessage message = cameraFields(facts);
  message.reason = "RECORD";
  message.threshold = static_cast<double>(maxRecordingSecs);
  if (facts.recordingDuration) message.value = doubleText(*facts.recordingDuration);
  return {StitchingLogEvent::overRecord, std::move(message)};
}

StitchingLog stitchCompletionReport(const FlowReportFacts& facts, const std::optional<CompletionResult>& result) {
  StitchingMessage message = cameraFields(facts);
  message.stitching = result ? wholePart(result->stitchDuration) : 0;
  message.recording = result ? wholePart(result->recordingDuration) : 0;
  if (result) message.images = static_cast<std::int64_t>(result->takeImages.size());
  return {StitchingLogEvent::success, std::move(message)};
}

StitchingLog stitchImageQuantityExceedsReport(const FlowReportFacts& facts, const CompletionResult& result) {
  StitchingMessage message = cameraFields(facts);
  message.recording = wholePart(result.recordingDuration);
  message.images = static_cast<std::int64_t>(result.takeImages.size());
  return {StitchingLogEvent::excessiveImages, std::move(message)};
}

StitchingLog flowSDKCallbackAbnormalReport(const FlowReportFacts& facts, std::int64_t code) {
  StitchingMessage message = cameraFields(facts);
  message.reason = integerText(code);
  return {StitchingLogEvent::failed, std::move(message)};
}

StitchingLog stitchLongWaitReport(const FlowReportFacts& facts, std::int64_t elapsedMilliseconds) {
  return waitReport(StitchingLogEvent::longWait, facts, elapsedMilliseconds);
}

StitchingLog stitchTimeoutReport(const FlowReportFacts& facts, std::int64_t elapsedMilliseconds) {
  return waitReport(StitchingLogEvent::timeout, facts, elapsedMilliseconds);
}

StitchingLog lostConnectionWithNoKeyframeReport(const FlowReportFacts& facts) {
  return {StitchingLogEvent::noKeyframe, lensFields(facts)};
}

StitchingLog tooFewKeyframesReport(const FlowReportFacts& facts, std::int64_t stitchingMinCount) {
  StitchingMessage message = lensFields(facts);
  message.images = facts.keyframeCount;
  message.stitchingMinCount = stitchingMinCount;
  return {StitchingLogEvent::minKeyframe, std::move(message)};
}

StitchingLog thermalStateHighReport(const FlowReportFacts& facts, ThermalMonitor::ThermalLevel level) {
  StitchingMessage message = cameraFields(facts);
  message.recording = recordingSeconds(facts);
  message.level = std::string(rawValue(level));
  message.phase = std::string(rawValue(facts.phase));
  return {StitchingLogEvent::overHeat, std::move(message)};
}

StitchingLog crashExceptionReport(const CrashReportInfo& info) {
  StitchingMessage message;
  message.reason = "CRASH";
  message.crash = info;
  return {StitchingLogEvent::crashReport, std::move(message)};
}

StitchingLog motionOverThresholdReport(const MotionMonitor::MotionWarningType& warning) {
  StitchingMessage message;
  message.reason = std::string(motionReason(warning.kind));
  message.threshold = warning.limit;
  message.value = fixedText(warning.value, 1);
  return {StitchingLogEvent::aborted, std::move(message)};
}

}  // namespace vantelle
