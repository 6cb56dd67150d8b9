#include "corner_projection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lindqor {

bool isFloatHomography(const cv::Mat& H) {
  return H.rows == 3 && H.cols == 3 && H.type() == CV_32FC1;
}

bool isFloatHomographyList(const std::vector<cv::Mat>& Hs) {
  return !Hs.empty() && std::all_of(Hs.begin(), Hs.end(), isFloatHomography);
}

std::optional<cv::Point2f> projectPoint(const cv::Matx33f& H, cv::Point2f point) {
  const float w = H(2, 0) * point.x + H(2, 1) * point.y + H(2, 2);
  if (std::fabs(w) < 1e-6f) return std::nullopt;
  const float x = H(0, 0) * point.x + H(0, 1) * point.y + H(0, 2);
  const float y = H(1, 0) * point.x + H(1, 1) * point.y + H(1, 2);
  return cv::Point2f(x / w, y / w);
}

std::optional<std::vector<cv::Point2f>> projectCorners(const cv::Matx33f& H,
                                                       const std::vector<cv::Point2f>& corners) {
  std::vector<cv::Point2f> projected;
  projected.reserve(corners.size());
  for (const cv::Point2f& corner : corners) {
    const std::optional<cv::Point2f> p = projectPoint(H, corner);
    if (!p || !std::isfinite(p->x) || !std::isfinite(p->y)) return std::nullopt;
    projected.push_back(*p);
  }
  return projected;
}

std::optional<cv::Rect> boundingRectOf(const std::vector<cv::Point2f>& points) {
  if (points.empty()) return std::nullopt;
  float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (const cv::Point2f& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // Doubles hold every floored float of this range exactly, so the checks
  // below decide without overflow whether x, width and x + width fit an int.
  constexpr double kMin = std::numeric_limits<int>::min();
  constexpr double kMax = std::numeric_limits<int>::max();
  const double x0 = std::floor(double{minX}), x1 = std::floor(double{maxX}) + 1;
  const double y0 = std::floor(double{minY}), y1 = std::floor(double{maxY}) + 1;
  if (x0 < kMin || y0 < kMin || x1 > kMax || y1 > kMax || x1 - x0 > kMax || y1 - y0 > kMax) {
    return std::nullopt;
  }
  return cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                  static_cast<int>(y1 - y0));
}

}  // namespace lindqor
