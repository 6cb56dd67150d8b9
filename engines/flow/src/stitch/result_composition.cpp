#include "flow/src/stitch/result_composition.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "flow/src/stitch/canvas.h"
#include "flow/src/stitch/corner_projection.h"
#include "flow/src/stitch/homography_chaining.h"
#include "flow/src/stitch/panorama_rendering.h"
#include "flow/src/stitch/rectification.h"

namespace lindqor {
namespace {

// How much larger or smaller than the median keyframe one may be drawn on the canvas.
constexpr double kMaxKeyframeAreaChange = 4.0;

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

// Whether the placed keyframes make a canvas no pan along a shelf gives: a keyframe drawn at
// under a quarter or over four times the area of the median one (a collapsing chain), or a
// canvas more elongated than its keyframes laid end to end.
bool isDegenerateCanvas(const std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners) {
  std::vector<double> areas;
  for (const cv::Mat& H : Hs) {
    const std::optional<std::vector<cv::Point2f>> placed = projectCorners(cv::Matx33f(H), corners);
    if (!placed) return true;
    areas.push_back(cv::contourArea(*placed));
  }
  std::vector<double> sorted = areas;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  const bool collapsing = std::any_of(areas.begin(), areas.end(), [median](double a) {
    return !(a >= median / kMaxKeyframeAreaChange && a <= median * kMaxKeyframeAreaChange);
  });
  cv::Rect canvas;
  if (collapsing || getBoundingBox(Hs, corners, canvas) != 0) return true;
  const auto elongation = [](double a, double b) { return std::max(a, b) / std::min(a, b); };
  const double keyframe = elongation(corners[2].x - corners[0].x, corners[2].y - corners[0].y);
  return elongation(canvas.width, canvas.height) > static_cast<double>(Hs.size()) * keyframe;
}

// Scales the panorama down, never up, to fit maxWidth x maxHeight.
void limitSize(cv::Mat& panorama, uint64_t maxWidth, uint64_t maxHeight) {
  const float s = std::min(static_cast<float>(maxHeight) / static_cast<float>(panorama.rows),
                           static_cast<float>(maxWidth) / static_cast<float>(panorama.cols));
  if (s < 1.0f) cv::resize(panorama, panorama, cv::Size(), s, s, cv::INTER_LINEAR_EXACT);
}

}  // namespace

int composeStitchResult(StitchResult& result, const std::vector<cv::Point2f>& corners,
                        const StitcherConfig& config, const std::string& saveFolder,
                        const std::atomic<bool>* abandoned) {
  if (result.homographies.empty() || result.imagePaths.empty()) return 1;
  result.featureWidth = config.feature_width;
  result.featureHeight = config.feature_height;
  const auto max_width = static_cast<uint64_t>(config.max_pano_width);
  const auto max_height = static_cast<uint64_t>(config.max_pano_height);
  try {
    placeKeyframes(result.homographies, corners, max_width, result.score);
    if (!allFinite(result.homographies) || isDegenerateCanvas(result.homographies, corners)) return 1;
    cv::Mat panorama;
    if (generatePanorama(result.homographies, result.imagePaths, panorama, max_width, abandoned) != 0 || panorama.empty()) {
      return 1;
    }
    if (abandoned != nullptr && *abandoned) return 1;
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
