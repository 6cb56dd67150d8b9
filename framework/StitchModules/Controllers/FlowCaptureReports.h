#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Model/StitchingLog.h"
#include "StitchModules/Managers/LensConfig.h"
#include "StitchModules/Managers/StitchFlowContext.h"
#include "StitchModules/Managers/StitchFlowPhase.h"
#include "Tools/MotionMonitor.h"
#include "Tools/ThermalMonitor.h"

namespace vantelle {

// What the flow capture's host reports read of the camera, the control column and the capture,
// taken on the main thread when a report is made.
struct FlowReportFacts {
  std::optional<std::string> resolution;          // the camera device's active resolution; none without one
  float cameraZoom = 1;                           // the camera's current zoom factor
  std::optional<double> columnZoom;               // the column's chosen factor; none without the column
  LensType lens = LensType::wide;                 // the camera's current lens
  StitchFlowPhase phase = StitchFlowPhase::idle;  // the state machine's current phase
  std::optional<double> recordingDuration;        // seconds of the recording context; none without one
  std::optional<std::int64_t> keyframeCount;      // keyframes of the recording context; none without one
};

// The integer part of `value`; none when it is not finite or lies outside the 64-bit range.
std::optional<std::int64_t> wholePart(double value);

// The host event reports of the flow capture screen, each with exactly its own fields.
StitchingLog recordMaxDurationReachedReport(const FlowReportFacts& facts, std::int64_t maxRecordingSecs);
// `result` none: both durations 0 and no image count.
StitchingLog stitchCompletionReport(const FlowReportFacts& facts, const std::optional<CompletionResult>& result);
StitchingLog stitchImageQuantityExceedsReport(const FlowReportFacts& facts, const CompletionResult& result);
StitchingLog flowSDKCallbackAbnormalReport(const FlowReportFacts& facts, std::int64_t code);
StitchingLog stitchLongWaitReport(const FlowReportFacts& facts, std::int64_t elapsedMilliseconds);
StitchingLog stitchTimeoutReport(const FlowReportFacts& facts, std::int64_t elapsedMilliseconds);
StitchingLog lostConnectionWithNoKeyframeReport(const FlowReportFacts& facts);
StitchingLog tooFewKeyframesReport(const FlowReportFacts& facts, std::int64_t stitchingMinCount);
StitchingLog thermalStateHighReport(const FlowReportFacts& facts, ThermalMonitor::ThermalLevel level);
StitchingLog crashExceptionReport(const CrashReportInfo& info);
// `warning` must exceed a limit (pitch, roll or speed).
StitchingLog motionOverThresholdReport(const MotionMonitor::MotionWarningType& warning);

// More keyframes than this in a result sends the excessive-images report.
inline constexpr std::size_t kExcessiveImageCount = 50;

}  // namespace vantelle
