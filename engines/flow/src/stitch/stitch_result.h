// The result of one stitching run and its exported form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "flow/src/common/records.h"

namespace lindqor {

struct StitchResult {
  cv::Mat panorama;                     // B, G, R, after the final size limit
  std::string path;                     // the panorama JPEG
  float score = 0.0f;                   // canvas area of the reference view
  int64_t featureWidth = 240;           // the configured feature width, once composed
  int64_t featureHeight = 320;          // the configured feature height, once composed
  std::vector<cv::Mat> homographies;    // per keyframe, 3 x 3 float: previous_from_current, pano_from_kf once composed
  std::vector<std::string> imagePaths;  // per keyframe: its full-size JPEG

  // Releases the panorama and empties both lists; the path and the numbers stay.
  void clear();
};

// Fills `output` from `result` (panorama size, path of at most 255 bytes, score, feature size,
// homographies row-major). 0, or -1 when the homography array cannot be allocated (then
// numImages is 0 and homography NULL).
int convertStitchResultToOutput(const StitchResult& result, StitchOutput* output);

}  // namespace lindqor
