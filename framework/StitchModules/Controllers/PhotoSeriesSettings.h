#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core/types.hpp>

#include "Model/CameraConfig.h"

namespace vantelle {

// What the photo-series screen takes from the host's configuration.
struct PhotoSeriesSettings {
  double yawLimit = 45;                 // allowed yaw deviation, degrees
  double pitchLimit = 45;               // allowed pitch deviation, degrees
  double yawLimitValue = 0;             // reference yaw of the stability tracker, degrees
  double pitchLimitValue = 0;           // reference pitch, degrees
  std::int64_t stitchingMaxCount = 0;   // most photos; 0 or less: no maximum
  std::int64_t stitchingMinCount = 0;   // fewest photos to finish; 0 or less: no minimum
  bool isStitch = true;                 // stitch the shots (false: single photos)
  std::int64_t maskStyle = 0;           // 3 price tag, 4 point of purchase: single photos under a mask
  bool isAllowChangeMode = false;       // the side menu offers the video mode
  int ratio = 2;                        // capture size class: 2 = 3840x2160, 1 = 1920x1080, else 1280x720
  bool isCameraMix = false;             // shots as stills; nothing sets it
  bool isFirstUse = false;              // the instructions panel opens on entry
  bool isClassicWideAngle = false;      // the ultra-wide back camera when there is one
  bool isRunLargeAngleModel = false;    // the quality check looks for leaning lines
  bool isRunSkuSizeModel = false;       // the quality check looks for too small a foreground
  std::int32_t allowLargeAngle = 20;    // angle threshold of the quality check, degrees
  float minSkuSizeRatio = 0.3f;         // foreground-ratio threshold of the quality check
  std::string taskGuidePath;            // the host's task guide image for the instructions panel
};

// The screen's settings from `config`: limits of 0 or less become 45 degrees, the quality-check
// thresholds narrowed to the evaluator's types (the angle truncated), the rest copied.
PhotoSeriesSettings photoSeriesSettings(const CameraConfig& config);

// The capture size of size class `ratio`.
cv::Size2d captureSize(int ratio);

}  // namespace vantelle
