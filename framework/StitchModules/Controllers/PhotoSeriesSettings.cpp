/*
 * Translates the host's configuration into the plain settings of the photo-series screen and maps
 * a size class to pixels. The conversion works on values alone and checks only what could not be
 * used as it stands: the angle threshold is saturated and limits that are not positive get a
 * default. Fields it does not assign keep the defaults of the struct.
 */
#include "StitchModules/Controllers/PhotoSeriesSettings.h"

#include <cmath>
#include <limits>

namespace vantelle {
namespace {

// `value` truncated toward zero into 32 bits; a value beyond them, or NaN, saturates (NaN to 0) rather
// than being undefined.
std::int32_t truncatedToInt32(double value) {
  if (std::isnan(value)) return 0;
  // Comparing with >= and <= before the cast leaves only values whose truncation fits: 45.9 gives
  // 45, -3.7 gives -3 and 1e12 gives the largest int32.
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace

PhotoSeriesSettings photoSeriesSettings(const CameraConfig& config) {
  PhotoSeriesSettings settings;
  settings.isRunSkuSizeModel = config.isUseSkuSizeModel;
  settings.isRunLargeAngleModel = config.isUseLargeAngleModel;
  settings.allowLargeAngle = truncatedToInt32(config.allowLargeAngle);
  settings.minSkuSizeRatio = static_cast<float>(config.minSkuSizeRatio);
  settings.isStitch = config.isStitch;
  settings.isClassicWideAngle = config.isClassicWideAngle;
  settings.stitchingMinCount = config.stitchingMinCount;
  settings.stitchingMaxCount = config.stitchingMaxCount;
  settings.isFirstUse = config.isFirstUse;
  settings.maskStyle = config.maskStyle;
  settings.isAllowChangeMode = config.isAllowSelectStitchingMode;
  // Fixed, not taken from the configuration; captureSize turns it into 3840 x 2160.
  settings.ratio = 2;
  // The configured roll limit is what bounds the yaw here: 30 stays 30, while 0 or -5 becomes 45.
  settings.yawLimit = config.allowRoll > 0 ? config.allowRoll : 45;
  settings.pitchLimit = config.allowPitch > 0 ? config.allowPitch : 45;
  settings.taskGuidePath = config.taskGuidePath;
  return settings;
}

cv::Size2d captureSize(int ratio) {
  switch (ratio) {
    case 2: return {3840, 2160};
    case 1: return {1920, 1080};
    default: return {1280, 720};
  }
}

}  // namespace vantelle
