#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace IMS {

// How far a registration may scale and shear the view: strict between consecutive live frames,
// loose for everything else.
struct FeasibilityBounds {
  double lo, hi;  // diagonal scales
  double shear;   // off-diagonal terms, either sign
};
inline constexpr FeasibilityBounds kStrictBounds{0.85, 1.15, 0.15};
inline constexpr FeasibilityBounds kLooseBounds{0.7, 1.3, 0.3};

// Whether `dst_from_src` (3x3, any real type) is a motion a hand-held phone makes between two
// views of `view` size: diagonal scales and both shears within the feasibility bounds, the perspective's
// foreshortening at every corner within the same scale bounds, and the view mapped to a convex
// quadrilateral whose area changes by no more than the scale bounds allow.
bool plausibleMotion(const cv::Mat& dst_from_src, cv::Size2f view, bool strict);

// Pairs further off than this are not the homography's.
inline constexpr double kInlierPx = 1.5;

// RANSAC rounds: enough to find, with 0.9999 confidence, a motion half of the pairs follow, the
// least a live registration needs; more would only be spent on frames that fail anyway.
inline constexpr int kRansacIterations = 200;

// How much point pairs must back a registration.
struct SupportRule {
  int min_inliers;          // inliers at least
  double min_share;         // and at least this share of the pairs the overlap could give
  double max_corner_sigma;  // the view's corners pinned to this (one standard deviation, pixels)
};

// Whether the pairs (src, dst) back `dst_from_src` by `rule`: enough inliers (within kInlierPx) for
// `candidates`, the pairs the overlap could have given; the view's corners pinned down, judged by
// the inliers' residual spread propagated through the fit, so that few or bunched inliers (a view
// that is mostly blank) fail; and no second motion among the rest with a quarter of the inliers or
// more, as a passer-by seen in both views would give: then neither is what the shelf did.
bool supports(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
              int candidates, const SupportRule& rule, cv::Size2f view);

// How many of `points` (src pixels) `dst_from_src` puts inside a `view`: the pairs the overlap
// could have given.
int countInView(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& points, cv::Size2f view);

// The largest distance between `points` mapped by `a` and by `b` (3x3, any real type).
double largestDistance(const cv::Mat& a, const cv::Mat& b, const std::vector<cv::Point2f>& points);

// largestDistance at the view's corners.
double cornerDistance(const cv::Mat& a, const cv::Mat& b, cv::Size2f view);

// Point pairs, index for index.
struct PointPairs {
  std::vector<cv::Point2f> src, dst;
};

// The pairs within kInlierPx of `dst_from_src`.
PointPairs inlierPairs(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                       const std::vector<cv::Point2f>& dst);

}  // namespace IMS
