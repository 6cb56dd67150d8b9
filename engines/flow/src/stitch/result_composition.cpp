#include "flow/src/stitch/result_composition.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "flow/src/stitch/canvas.h"
#include "flow/src/stitch/homography_chaining.h"
#include "flow/src/stitch/panorama_rendering.h"
#include "flow/src/stitch/rectification.h"

namespace lindqor {
namespace {

// Chaining, viewpoint, canvas and straightening. A step that cannot improve the homographies
// leaves them as they are, and the next works on those: a single keyframe, for one, has no
// outline to straighten.
void placeKeyframes(std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners, size_t maxSide,
                    float& score) {
  const int n = static_cast<int>(Hs.size());
  if (remapToFirstAnchor(Hs, corners) != n) (void)remapByGroups(Hs, corners, n / 2);
  (void)updateByPOV(Hs, corners, score);
  (void)updateROI(Hs, corners, maxSide);
  (void)rectifyHorizontally(Hs, corners);
  (void)rectifyVertically(Hs, corners);
  (void)updateROI(Hs, corners, maxSide);
}

bool allFinite(const std::vector<cv::Mat>& Hs) {
  return std::all_of(Hs.begin(), Hs.end(), [](const cv::Mat& H) { return cv::checkRange(H); });
}

// Scales the panorama down, never up, to fit maxWidth x maxHeight.
void limitSize(cv::Mat& panorama, uint64_t maxWidth, uint64_t maxHeight) {
  const float s = std::min(static_cast<float>(maxHeight) / static_cast<float>(panorama.rows),
                           static_cast<float>(maxWidth) / static_cast<float>(panorama.cols));
  if (s < 1.0f) cv::resize(panorama, panorama, cv::Size(), s, s, cv::INTER_LINEAR_EXACT);
}

}  // namespace

int composeStitchResult(StitchResult& result, const std::vector<cv::Point2f>& corners,
                        const StitcherConfig& config, const std::string& saveFolder) {
  if (result.homographies.empty() || result.imagePaths.empty()) return 1;
  result.featureWidth = config.feature_width;
  result.featureHeight = config.feature_height;
  const auto max_width = static_cast<uint64_t>(config.max_pano_width);
  const auto max_height = static_cast<uint64_t>(config.max_pano_height);
  try {
    placeKeyframes(result.homographies, corners, max_width, result.score);
    if (!allFinite(result.homographies)) return 1;
    cv::Mat panorama;
    if (generatePanorama(result.homographies, result.imagePaths, panorama, max_width) != 0 || panorama.empty()) {
      return 1;
    }
    limitSize(panorama, max_width, max_height);
    result.panorama = panorama;
    result.path = saveFolder + "/panorama.jpg";
    try {
      cv::imwrite(result.path, result.panorama, {cv::IMWRITE_JPEG_QUALITY, 90});
    } catch (const cv::Exception&) {  // the result names the file all the same
    }
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}

}  // namespace lindqor
