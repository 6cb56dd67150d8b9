#include "flow/src/stitch/stitch_result.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lindqor {

void StitchResult::clear() {
  panorama.release();
  homographies.clear();
  imagePaths.clear();
}

int convertStitchResultToOutput(const StitchResult& result, StitchOutput* output) {
  output->numImages = static_cast<int32_t>(result.homographies.size());
  output->score = result.score;
  output->featureWidth = static_cast<int32_t>(result.featureWidth);
  output->featureHeight = static_cast<int32_t>(result.featureHeight);
  output->panoramaWidth = result.panorama.cols;
  output->panoramaHeight = result.panorama.rows;
  const size_t n = std::min(result.path.size(), sizeof(output->panoramaPath) - 1);
  std::memcpy(output->panoramaPath, result.path.data(), n);
  output->panoramaPath[n] = '\0';
  output->numUnits = 0;
  std::free(output->unitData);
  output->unitData = nullptr;
  std::free(output->homography);
  output->homography = nullptr;
  if (output->numImages <= 0) return 0;
  auto* values = static_cast<float*>(std::malloc(result.homographies.size() * 9 * sizeof(float)));
  if (values == nullptr) {
    output->numImages = 0;
    return -1;
  }
  for (size_t i = 0; i < result.homographies.size(); ++i) {
    const cv::Matx33f H(result.homographies[i]);  // pano_from_kf, float by now
    std::copy(H.val, H.val + 9, values + 9 * i);
  }
  output->homography = values;
  return 0;
}

}  // namespace lindqor
