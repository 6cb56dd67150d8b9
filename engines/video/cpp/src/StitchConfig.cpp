#include "StitchConfig.h"

#include <algorithm>
#include <cstdint>

#include "OrbExtractor.h"
#include "StitchError.h"

namespace Retail {

int StitchConfig::verify() {
  if (!withGyroscope && !withGravity) {
    return NO_SENSOR;
  }
  // A canvas or preview smaller in only one dimension passes.
  if (panoWidth < width && panoHeight < height) {
    return INVALID_PANO_SIZE;
  }
  if (previewWidth < width && previewHeight < height) {
    return INVALID_PREVIEW_SIZE;
  }
  if (static_cast<std::int64_t>(width) * previewHeight !=
      static_cast<std::int64_t>(height) * previewWidth) {
    return INVALID_PREVIEW_ASPECT;
  }
  // Sizes the later stages cannot work with: empty images, a preview whose 4:2:0 chroma planes
  // would not divide evenly, a working image without room for the feature grid.
  if (width <= 0 || height <= 0 || previewWidth <= 0 || previewHeight <= 0 || panoWidth <= 0 ||
      panoHeight <= 0 || previewWidth % 2 != 0 || previewHeight % 2 != 0 ||
      !OrbExtractor::supportsSize(cv::Size(width, height), orbScaleFactor, orbLevels)) {
    return INVALID_CONFIG;
  }
  // Settings that later stages divide by or hand to the image library: the keypoint grid, a
  // matching radius of at least one grid cell, the hold-still time, the JPEG quality.
  if (gridSize <= 0 || !(gridSearchRadius > 0) || !(freeSearchRadius > 0) || holdStillMs <= 0 ||
      jpegQuality < 0 || jpegQuality > 100) {
    return INVALID_CONFIG;
  }
  centerX = width / 2;
  centerY = height / 2;
  pathStep = std::min(width, height) / 3;
  return OK;
}

}  // namespace Retail
