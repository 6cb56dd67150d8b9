#include "flow/bridge/NSStitchOutput.h"

#include <cstring>

namespace lindqor {

namespace {

std::vector<float> copied(const float* values, int32_t count, int per_item) {
  if (count <= 0 || values == nullptr) return {};
  return {values, values + size_t(count) * per_item};
}

}  // namespace

NSStitchOutput::NSStitchOutput(int32_t numImages, const float* homography, std::optional<std::string> panoramaPath,
                               int32_t panoramaWidth, int32_t panoramaHeight, float score, int32_t featureWidth,
                               int32_t featureHeight, int32_t numUnits, const float* unitData)
    : numImages_(numImages),
      panoramaWidth_(panoramaWidth),
      panoramaHeight_(panoramaHeight),
      featureWidth_(featureWidth),
      featureHeight_(featureHeight),
      numUnits_(numUnits),
      score_(score),
      panoramaPath_(std::move(panoramaPath)),
      _homographyData(copied(homography, numImages, 9)),
      _unitDataData(copied(unitData, numUnits, 4)) {}

NSStitchOutput NSStitchOutput::fromRecord(const StitchOutput& record) {
  std::optional<std::string> path;
  if (record.panoramaPath[0] != '\0') {
    path.emplace(record.panoramaPath, strnlen(record.panoramaPath, sizeof record.panoramaPath));
  }
  return NSStitchOutput(record.numImages, record.homography, std::move(path), record.panoramaWidth,
                        record.panoramaHeight, record.score, record.featureWidth, record.featureHeight,
                        record.numUnits, record.unitData);
}

}  // namespace lindqor
