#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flow/src/common/records.h"

namespace lindqor {

// The result of one stitching run, as the bridge hands it to its delegate: a complete copy that
// owns its numbers, so it outlives the engine's record.
class NSStitchOutput {
 public:
  // Copies numImages x 9 homography floats and numUnits x 4 unit floats, each only when its
  // count is positive and its pointer present.
  NSStitchOutput(int32_t numImages, const float* homography, std::optional<std::string> panoramaPath,
                 int32_t panoramaWidth, int32_t panoramaHeight, float score, int32_t featureWidth,
                 int32_t featureHeight, int32_t numUnits, const float* unitData);
  // A copy of the engine's record; no panorama path when the record's is empty.
  static NSStitchOutput fromRecord(const StitchOutput& record);

  int32_t numImages() const { return numImages_; }
  int32_t panoramaWidth() const { return panoramaWidth_; }
  int32_t panoramaHeight() const { return panoramaHeight_; }
  int32_t featureWidth() const { return featureWidth_; }
  int32_t featureHeight() const { return featureHeight_; }
  int32_t numUnits() const { return numUnits_; }
  float score() const { return score_; }
  const std::optional<std::string>& panoramaPath() const { return panoramaPath_; }
  // 9 floats per keyframe, row-major pano_from_keyframe; empty when none were given.
  std::span<const float> homography() const { return _homographyData; }
  // 4 floats per unit; empty when none were given.
  std::span<const float> unitData() const { return _unitDataData; }

 private:
  int32_t numImages_;                        // keyframes in the panorama
  int32_t panoramaWidth_;                    // pixels
  int32_t panoramaHeight_;                   // pixels
  int32_t featureWidth_;                     // configured feature image width
  int32_t featureHeight_;                    // configured feature image height
  int32_t numUnits_;                         // units in unitData
  float score_;                              // canvas area of the reference view
  std::optional<std::string> panoramaPath_;  // panorama JPEG; none when the engine wrote none
  std::vector<float> _homographyData;        // numImages x 9 floats, or empty
  std::vector<float> _unitDataData;          // numUnits x 4 floats, or empty
};

}  // namespace lindqor
