#include "StitchModules/Controllers/FlowCaptureAlerts.h"

#include "StitchModules/Managers/CameraError.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/NumberText.h"
#include "Utils/PlaceholderText.h"

namespace vantelle {
namespace {

std::string localized(std::string_view key) { return LocalizationHelper::shared().localizedString(key); }

// "error_code" filled with the code.
std::string codeTitle(std::int64_t code) { return fillPlaceholders(localized("error_code"), {code}); }

// The code, a colon and the text, with no space between.
std::string codedMessage(std::int64_t code, const std::string& text) { return integerText(code) + ":" + text; }

FlowAlertButton quitButton() { return {localized("btn_quit"), FlowAlertAction::quit}; }
FlowAlertButton redoButton() { return {localized("stitching_re-do"), FlowAlertAction::redo}; }
FlowAlertButton viewResultsButton() { return {localized("view_results"), FlowAlertAction::viewResults}; }

}  // namespace

std::optional<FlowAlert> stitchingErrorAlert(std::int64_t code) {
  switch (code) {
    case 602:
    case 603: return FlowAlert{codeTitle(code), localized("flow_stitching_failed_602"), quitButton(), redoButton()};
    case 606:
      return FlowAlert{codeTitle(code), localized("flow_stitching_failed_606"), quitButton(), viewResultsButton()};
    default: return std::nullopt;
  }
}

FlowAlert maxDurationAlert(std::int64_t code) {
  return {codeTitle(code), localized("flow_stitching_failed_606"), quitButton(), viewResultsButton()};
}

std::optional<FlowAlert> keyframesErrorAlert(std::int64_t code) {
  switch (code) {
    case 1004:
      return FlowAlert{codeTitle(code), localized("flow_stitching_no_keyframe_tips"), std::nullopt,
                       FlowAlertButton{localized("btn_quit"), FlowAlertAction::redoThenQuit}};
    case 1005:
      return FlowAlert{std::nullopt, codedMessage(code, localized("flow_stitching_min_keyframe_tips")), quitButton(),
                       redoButton()};
    default: return std::nullopt;
  }
}

FlowAlert timeoutAlert() { return {std::nullopt, localized("stitching_timeout"), quitButton(), redoButton()}; }

FlowAlert cameraErrorAlert(const platform::Error& error) {
  std::string_view key = "camera_setup_failed";
  if (error.domain == kCameraErrorDomain) {
    if (error.code == static_cast<long>(CameraError::permissionDenied)) key = "noCameraAuthorization";
    if (error.code == static_cast<long>(CameraError::noCameraAvailable)) key = "unAvailableCamera";
  }
  return {localized("error"), localized(key), std::nullopt, FlowAlertButton{localized("ok"), FlowAlertAction::quit}};
}

std::optional<FlowAlert> motionAlert(const MotionMonitor::MotionWarningType& warning) {
  using Case = MotionMonitor::MotionWarningType::Case;
  std::int64_t code = 0;
  switch (warning.kind) {
    case Case::pitchExceeded:
    case Case::rollExceeded: code = 1002; break;
    case Case::tooFast: code = 1003; break;
    default: return std::nullopt;
  }
  return FlowAlert{std::nullopt, codedMessage(code, warning.message()), quitButton(), redoButton()};
}

}  // namespace vantelle
