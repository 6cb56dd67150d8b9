#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Tools/MotionMonitor.h"
#include "platform/foundation/Error.h"

namespace vantelle {

// What a button of a flow capture alert does after the alert closes.
enum class FlowAlertAction {
  quit,          // close the whole presented stack
  redo,          // reset the capture
  viewResults,   // stop: an interrupted capture goes on to stitching with the keyframes it has
  redoThenQuit,  // reset, then close the whole presented stack
};

// One button: its localized title and its action.
struct FlowAlertButton {
  std::string title;
  FlowAlertAction action;

  friend bool operator==(const FlowAlertButton&, const FlowAlertButton&) = default;
};

// One alert of the flow capture screen, texts localized in the current interface language.
struct FlowAlert {
  std::optional<std::string> title;
  std::string message;
  std::optional<FlowAlertButton> left;   // dark title
  std::optional<FlowAlertButton> right;  // blue title

  friend bool operator==(const FlowAlert&, const FlowAlert&) = default;
};

// The alert for an engine error: 602 and 603 (quit / re-do), 606 (quit / view results); none for
// any other code.
std::optional<FlowAlert> stitchingErrorAlert(std::int64_t code);

// A recording stopped at its longest duration, with its code (1004 from the recording clock).
FlowAlert maxDurationAlert(std::int64_t code);

// Stop without keyframes (1004, one button that resets and quits) or with too few (1005); none for
// any other code.
std::optional<FlowAlert> keyframesErrorAlert(std::int64_t code);

// The stitching wait passed its maximum.
FlowAlert timeoutAlert();

// The camera failed: the text for a refused permission or a missing camera, a general one for every
// other camera error and any other error; its one button quits.
FlowAlert cameraErrorAlert(const platform::Error& error);

// A tilt (1002) or a turning speed (1003) beyond its limit; none for hints and `normal`.
std::optional<FlowAlert> motionAlert(const MotionMonitor::MotionWarningType& warning);

}  // namespace vantelle
