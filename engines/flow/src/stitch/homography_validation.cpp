#include "homography_validation.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "corner_projection.h"

namespace lindqor {
namespace {

// Signed winding sum of a closed polygon, accumulated in single precision with
// fused multiply-adds so that its sign is reproducible across compilers.
float computeWinding(const std::vector<cv::Point2f>& polygon) {
  float sum = 0.0f;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    const cv::Point2f& a = polygon[i];
    const cv::Point2f& b = polygon[(i + 1) % n];
    sum = std::fmaf(b.x - a.x, b.y + a.y, sum);
  }
  return sum;
}

float polygonArea(const std::vector<cv::Point2f>& polygon) {
  return static_cast<float>(cv::contourArea(polygon));
}

}  // namespace

bool isValidHomography(const cv::Mat& H, const std::vector<cv::Point2f>& corners,
                       float minAreaRatio) {
  // A NaN would pass every comparison below, so non-finite input counts as degenerate.
  if (!isFloatHomography(H) || !cv::checkRange(H) || corners.size() != 4) return false;
  if (std::fabs(cv::determinant(H)) < 1e-10) return false;
  if (std::fabs(double{H.at<float>(0, 0)}) < 0.3 || std::fabs(double{H.at<float>(1, 1)}) < 0.3 ||
      std::fabs(double{H.at<float>(2, 2)}) < 1e-10) {
    return false;
  }
  // A corner sent to infinity cannot belong to a neighbouring view.
  const std::optional<std::vector<cv::Point2f>> warped = projectCorners(cv::Matx33f(H), corners);
  if (!warped) return false;
  if (computeWinding(corners) * computeWinding(*warped) < 0.0f) return false;
  const float a = polygonArea(corners);
  const float b = polygonArea(*warped);
  const float ratio = std::min(a / b, b / a);
  // Written so that a NaN ratio (both areas zero) fails as well.
  return ratio >= minAreaRatio;
}

}  // namespace lindqor
