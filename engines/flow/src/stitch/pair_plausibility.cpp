#include "flow/src/stitch/pair_plausibility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "flow/src/stitch/corner_projection.h"

namespace lindqor {
namespace {

constexpr double kMaxAreaChange = 1.6;    // stepping closer to the shelf or back, or turning, either way
constexpr double kMaxAnisotropy = 1.45;   // one axis against the other: shear or an aspect change
constexpr double kMaxDepthChange = 0.33;  // a corner's projective depth against the centre's
constexpr double kMinSpread = 0.375;      // matched cells of the overlap that hold an inlier
constexpr int kGrid = 6;                  // cells across and down the view
constexpr double kTrackingSlack = 0.05;   // of the view's shorter side
constexpr double kTrackingShare = 0.25;   // of the tracked shift's length
// How far a surface at one depth may lie from what tracking followed, as shares of the tracked
// shift's length. Beyond it: tracking followed the back of the deepest facings and the surface is
// the front, which moves 1 / kShelfDepthRatio times as far. Short of it only the other way round:
// the surface is the back of a step tracking took from the front. A passer-by walking the camera's
// way lags the shelf further (0.4 of the step on the walks measured).
constexpr double kDepthBeyond = 1.0 / kShelfDepthRatio - 1.0;
constexpr double kDepthShort = 1.0 - kShelfDepthRatio;
// How far short of tracking's shift, as a share of its length, a model may carry the view's centre.
constexpr double kMaxLag = 0.27;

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

PairSupport measureSupport(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& currentPoints,
                           const std::vector<cv::Point2f>& previousPoints, const std::vector<cv::Point2f>& corners) {
  PairSupport support;
  if (currentPoints.empty() || currentPoints.size() != previousPoints.size() || corners.size() != 4) return support;
  const std::optional<std::vector<cv::Point2f>> overlap = projectCorners(cv::Matx33f(previous_from_current), corners);
  if (!overlap) return support;
  const cv::Rect2f view(corners[0], corners[2]);
  std::vector<cv::Point2f> carried;
  cv::perspectiveTransform(currentPoints, carried, previous_from_current);
  std::array<int, kGrid * kGrid> matches{};
  std::array<bool, kGrid * kGrid> supported{};
  for (size_t i = 0; i < carried.size(); ++i) {
    const bool inlier = cv::norm(carried[i] - previousPoints[i]) <= kPairInlierDistance;
    support.inliers += inlier;
    if (cv::pointPolygonTest(*overlap, previousPoints[i], false) < 0) continue;
    const int cell = cellOf(previousPoints[i], view);
    ++matches[cell];
    supported[cell] = supported[cell] || inlier;
  }
  for (int c = 0; c < kGrid * kGrid; ++c) {
    if (matches[c] < 2) continue;
    ++support.matchedCells;
    support.supportedCells += supported[c];
  }
  return support;
}

bool isSupportedByMatches(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& currentPoints,
                          const std::vector<cv::Point2f>& previousPoints, const std::vector<cv::Point2f>& corners) {
  const PairSupport support = measureSupport(previous_from_current, currentPoints, previousPoints, corners);
  return support.inliers >= kMinPairInliers && support.matchedCells > 0 &&
         support.supportedCells >= kMinSpread * support.matchedCells;
}

namespace {

// How far from where tracking puts a point a model may carry it (upright pixels); `corners` is a view.
double trackingSlack(cv::Point2f trackedShift, const std::vector<cv::Point2f>& corners, float guessed) {
  const double view = std::min(corners[2].x - corners[0].x, corners[2].y - corners[0].y);
  return kTrackingSlack * view + kTrackingShare * std::hypot(trackedShift.x, trackedShift.y) + std::max(0.0f, guessed);
}

}  // namespace

double offTracking(const cv::Mat& previous_from_current, cv::Point2f trackedShift,
                   const std::vector<cv::Point2f>& corners) {
  if (corners.size() != 4) return HUGE_VAL;
  const cv::Point2f centre = 0.5f * (corners[0] + corners[2]);
  const std::optional<cv::Point2f> carried = projectPoint(cv::Matx33f(previous_from_current), centre);
  return carried ? cv::norm(*carried - (centre - trackedShift)) : HUGE_VAL;
}

bool agreesWithTracking(const cv::Mat& previous_from_current, cv::Point2f trackedShift,
                        const std::vector<cv::Point2f>& corners, float guessed) {
  return corners.size() == 4 &&
         offTracking(previous_from_current, trackedShift, corners) <= trackingSlack(trackedShift, corners, guessed);
}

bool movesAsTracked(cv::Point2f current, cv::Point2f previous, cv::Point2f trackedShift,
                    const std::vector<cv::Point2f>& corners, float guessed) {
  return corners.size() == 4 &&
         cv::norm(previous - (current - trackedShift)) <= trackingSlack(trackedShift, corners, guessed);
}

double leanOf(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& corners) {
  if (corners.size() != 4) return HUGE_VAL;
  const cv::Point2f centre = 0.5f * (corners[0] + corners[2]);
  std::vector<cv::Point2f> from(corners);
  from.push_back(centre);
  std::vector<cv::Point2f> to;
  cv::perspectiveTransform(from, to, previous_from_current);
  const cv::Point2f shift = to.back() - centre;
  double lean = 0.0;
  for (size_t i = 0; i < corners.size(); ++i) lean = std::max(lean, cv::norm(to[i] - (corners[i] + shift)));
  return lean;
}

bool lagsTracking(const cv::Mat& previous_from_current, cv::Point2f trackedShift,
                  const std::vector<cv::Point2f>& corners) {
  if (corners.size() != 4) return true;
  const double length = std::hypot(trackedShift.x, trackedShift.y);
  if (length == 0.0) return false;
  const cv::Point2f centre = 0.5f * (corners[0] + corners[2]);
  const std::optional<cv::Point2f> carried = projectPoint(cv::Matx33f(previous_from_current), centre);
  if (!carried) return true;
  // The model's step of the centre along tracking's; anything not a number lags.
  const double along = (centre - *carried).dot(trackedShift) / length;
  return !(along >= (1.0 - kMaxLag) * length);
}

bool isLevel(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& corners) {
  if (corners.size() != 4) return false;
  const double view = std::min(corners[2].x - corners[0].x, corners[2].y - corners[0].y);
  return leanOf(previous_from_current, corners) <= kLevelLean * view;
}

bool agreesWithTrackingEverywhere(const cv::Mat& previous_from_current, cv::Point2f trackedShift,
                                  const std::vector<cv::Point2f>& corners) {
  if (corners.size() != 4) return false;
  const cv::Matx33f H(previous_from_current);
  const cv::Point2f centre = 0.5f * (corners[0] + corners[2]);
  const std::optional<std::vector<cv::Point2f>> carried = projectCorners(H, corners);
  const std::optional<cv::Point2f> carried_centre = projectPoint(H, centre);
  if (!carried || !carried_centre) return false;
  // Tracking's slack covers what the depths of a shelf do to a step only in part: a surface that
  // keeps to one depth may stand as far from what tracking followed as the depths spread the step,
  // further beyond it than short of it. One that leans across the view runs through facings at
  // several depths and is held to the slack alone.
  double slack = trackingSlack(trackedShift, corners, 0.0f);
  if (isLevel(previous_from_current, corners)) {
    // The surface's step less tracking's, along tracking's: positive when the surface moved further.
    const cv::Point2f off = (centre - *carried_centre) - trackedShift;
    const bool beyond = off.dot(trackedShift) >= 0.0f;
    slack = std::max(slack, (beyond ? kDepthBeyond : kDepthShort) * std::hypot(trackedShift.x, trackedShift.y));
  }
  if (cv::norm(*carried_centre - (centre - trackedShift)) > slack) return false;
  for (size_t i = 0; i < corners.size(); ++i) {
    if (cv::norm((*carried)[i] - (corners[i] - trackedShift)) > slack) return false;
  }
  return true;
}

}  // namespace lindqor
