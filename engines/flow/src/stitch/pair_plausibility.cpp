#include "flow/src/stitch/pair_plausibility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "flow/src/stitch/corner_projection.h"

namespace lindqor {
namespace {

constexpr double kMaxAreaChange = 1.5;    // stepping closer to the shelf or back, either way
constexpr double kMaxAnisotropy = 1.1;    // one axis against the other: shear or an aspect change
constexpr double kMaxDepthChange = 0.15;  // a corner's projective depth against the centre's
constexpr double kInlierDistance = 5.0;   // the model fit's reprojection threshold, pixels
constexpr double kMinSupport = 0.25;      // inliers per keypoint in the overlap
constexpr double kMinCoverage = 0.5;      // featured cells of the overlap that hold an inlier
constexpr int kGrid = 8;                  // cells across and down the view

double depth(const cv::Matx33d& H, cv::Point2d p) { return H(2, 0) * p.x + H(2, 1) * p.y + H(2, 2); }

// The singular values' ratio of H's derivative at `p`: 1 for a similarity there.
double anisotropyAt(const cv::Matx33d& H, cv::Point2d p) {
  const double w = depth(H, p);
  const double u = (H(0, 0) * p.x + H(0, 1) * p.y + H(0, 2)) / w;
  const double v = (H(1, 0) * p.x + H(1, 1) * p.y + H(1, 2)) / w;
  const cv::Matx22d J((H(0, 0) - H(2, 0) * u) / w, (H(0, 1) - H(2, 1) * u) / w, (H(1, 0) - H(2, 0) * v) / w,
                      (H(1, 1) - H(2, 1) * v) / w);
  cv::Matx21d singular;
  cv::SVD::compute(J, singular);
  return singular(1) > 0 ? singular(0) / singular(1) : HUGE_VAL;
}

// The cell of the view's grid that `p` lies in.
int cellOf(cv::Point2f p, const cv::Rect2f& view) {
  const int column = std::clamp(static_cast<int>((p.x - view.x) / view.width * kGrid), 0, kGrid - 1);
  const int row = std::clamp(static_cast<int>((p.y - view.y) / view.height * kGrid), 0, kGrid - 1);
  return row * kGrid + column;
}

}  // namespace

bool isPlausiblePanStep(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& corners) {
  if (!isFloatHomography(previous_from_current) || !cv::checkRange(previous_from_current) || corners.size() != 4) {
    return false;
  }
  const std::optional<std::vector<cv::Point2f>> warped = projectCorners(cv::Matx33f(previous_from_current), corners);
  if (!warped || !cv::isContourConvex(*warped)) return false;
  const double area_change = cv::contourArea(*warped) / cv::contourArea(corners);
  if (!(area_change >= 1.0 / kMaxAreaChange && area_change <= kMaxAreaChange)) return false;

  const cv::Matx33d H = cv::Matx33d(cv::Matx33f(previous_from_current));
  const cv::Point2d centre = 0.5 * (cv::Point2d(corners[0]) + cv::Point2d(corners[2]));
  const double centre_depth = depth(H, centre);
  for (const cv::Point2f& corner : corners) {
    if (!(std::abs(depth(H, corner) / centre_depth - 1.0) <= kMaxDepthChange)) return false;
  }
  return anisotropyAt(H, centre) <= kMaxAnisotropy;
}

bool isSupportedByMatches(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& currentPoints,
                          const std::vector<cv::Point2f>& previousPoints,
                          const std::vector<cv::KeyPoint>& previousKeypoints, const std::vector<cv::Point2f>& corners) {
  if (currentPoints.empty() || currentPoints.size() != previousPoints.size() || corners.size() != 4) return false;
  const std::optional<std::vector<cv::Point2f>> overlap = projectCorners(cv::Matx33f(previous_from_current), corners);
  if (!overlap) return false;
  const cv::Rect2f view(corners[0], corners[2]);

  std::array<bool, kGrid * kGrid> featured{};
  int keypoints = 0;
  for (const cv::KeyPoint& k : previousKeypoints) {
    if (cv::pointPolygonTest(*overlap, k.pt, false) < 0) continue;
    ++keypoints;
    featured[cellOf(k.pt, view)] = true;
  }
  std::vector<cv::Point2f> carried;
  cv::perspectiveTransform(currentPoints, carried, previous_from_current);
  std::array<bool, kGrid * kGrid> covered{};
  int inliers = 0;
  for (size_t i = 0; i < carried.size(); ++i) {
    if (!(cv::norm(carried[i] - previousPoints[i]) <= kInlierDistance)) continue;
    ++inliers;
    covered[cellOf(previousPoints[i], view)] = true;
  }
  int featured_cells = 0;
  int covered_cells = 0;
  for (int c = 0; c < kGrid * kGrid; ++c) {
    featured_cells += featured[c];
    covered_cells += featured[c] && covered[c];
  }
  return keypoints > 0 && inliers >= kMinSupport * keypoints && covered_cells >= kMinCoverage * featured_cells;
}

}  // namespace lindqor
