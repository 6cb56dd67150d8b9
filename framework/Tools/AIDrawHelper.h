#pragma once

#include <span>
#include <string_view>

#include "platform/devices/CapturePreviewLayer.h"

namespace vantelle {

// Draws the centres of the shelf units the flow engine detects as small dots over the flow camera's
// preview, and removes them again. Main thread.
class AIDrawHelper {
 public:
  AIDrawHelper() = delete;

  // The names of the drawing's sublayers: dots, and box outlines (never drawn here, removed all the same).
  static constexpr std::string_view kPointLayerName = "AIPOINT";
  static constexpr std::string_view kBoxLayerName = "AIBOX";

  // Replaces the dots on `previewLayer` with one per (x, y) pair of `pointsArray` (normalised to the
  // frame as the engine sees it, upright): a red circle of 12 points with a white outline. A trailing
  // single value is ignored; other sublayers stay as they are.
  static void drawAIPoints(std::span<const double> pointsArray, platform::CapturePreviewLayer& previewLayer);

  // Removes every dot and box outline from `previewLayer`.
  static void removeAll(platform::CapturePreviewLayer& previewLayer);
};

}  // namespace vantelle
