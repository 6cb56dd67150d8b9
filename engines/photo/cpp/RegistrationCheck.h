#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace IMS {

// How far a registration may scale, stretch and turn the view where the two views overlap, judged
// by its derivative there: strict between consecutive live frames, loose for everything else. Real
// shelves set them: between the stills of the real sets the overlap is scaled by 0.70 to 1.42,
// stretched by up to 1.34 and turned by up to 9 degrees (a robot passing products at several depths,
// pictures turned by hand between shots).
struct FeasibilityBounds {
  double lo, hi;         // both singular values of the derivative
  double max_stretch;    // the larger singular value over the smaller
  double max_turn_deg;   // the derivative's rotation, either way
};
inline constexpr FeasibilityBounds kStrictBounds{0.85, 1.15, 1.2, 8.5};
inline constexpr FeasibilityBounds kLooseBounds{0.6, 1.6, 1.6, 17};

// Whether `dst_from_src` (3x3, any real type) is a motion a hand-held phone makes between two
// views of `view` size: the whole view stays in front of the camera and maps to a convex
// quadrilateral turning the same way, whose area changes by no more than the scale bounds allow; and
// wherever the views overlap the mapping scales, stretches and turns within the feasibility bounds.
// Corners far outside the overlap are not held to the bounds: a picture turned by hand foreshortens
// them strongly, and no pair of points speaks for them. Given `where` (src pixels), the mapping is
// judged there instead: where the pairs a fit rests on lie.
bool plausibleMotion(const cv::Mat& dst_from_src, cv::Size2f view, bool strict, const std::vector<cv::Point2f>& where = {});

// Pairs further off than this are not the homography's.
inline constexpr double kInlierPx = 1.5;

// RANSAC rounds: enough to find, with 0.9999 confidence, a motion half of the pairs follow, the
// least a live registration needs; more would only be spent on frames that fail anyway.
inline constexpr int kRansacIterations = 200;

// How much point pairs must back a registration.
struct SupportRule {
  double inlier_px;         // pairs this close to the fit are its inliers
  int min_inliers;          // inliers at least
  double min_cover;         // share of the view's cells (4 x 6) that must hold an inlier, or half of
                            // the overlap's cells when that is fewer
  double max_noise_px;      // the pairs' own scatter counts up to this; beyond it is depth
  double max_corner_sigma;  // where it is judged, the fit pinned to this (one standard deviation)
  bool overlap_only;        // judged over the part of the view the other view shows; else at
                            // the view's corners
  double rival_depth_share = 0;  // how much less or more than the fit another depth of the shelf
                                 // moves the view, as a share of the fit's shift (0: every rival
                                 // disputes)
};

// What tracking predicts of a registration: the motion, and how far a fit may lie from it at its
// inliers (the median distance) and still agree with it. An empty motion predicts nothing.
struct Prediction {
  cv::Mat dst_from_src;
  double tolerance_px = 0;
};

// Whether the pairs (src, dst) back `dst_from_src` by `rule`:
// - enough inliers, in enough of the view's cells that the fit rests on more than one patch of
//   it (the rest of the view blank or hidden, a patch extrapolates badly);
// - the fit pinned down where it is judged: the inliers' scatter propagated through the fit.
//   The scatter counts up to max_noise_px, what matching itself scatters by; beyond that it comes
//   from the shelf's depth, which no homography removes and which does not make a fit less
//   certain, so it is not held against it; few or bunched inliers (a view that is mostly blank)
//   still fail;
// - unless the fit agrees with what tracking `predicted`, no second motion among the other pairs
//   with a tenth of the inliers or more (a dozen at least) that is itself a plausible motion from
//   src and a plausible step from the prediction, as a passer-by seen in both views would give: then
//   neither is known to be what the shelf did. A fit that agrees with tracking keeps its rivals:
//   products repeated side by side and shelf fronts at several depths give them on every real shelf.
//   With rule.rival_depth_share, a rival that moves the view along the fit's own shift, by that share
//   less or more, and lies within inlier_px plus that share of the shift from the fit at its inliers
//   and at the fit's, is another depth of the same shelf moving with it, not a rival.
bool supports(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
              const SupportRule& rule, cv::Size2f view, const Prediction& predicted = {});

// The median distance between `points` mapped by `a` and by `b` (3x3, any real type): how far two
// fits lie apart where most of their pairs are, which depth leaves small and a fit on a repeated
// product or a passer-by makes large; 1e9 for an empty transform or no point.
double medianDistance(const cv::Mat& a, const cv::Mat& b, const std::vector<cv::Point2f>& points);

// The largest distance between `points` mapped by `a` and by `b` (3x3, any real type); 0 for no
// point, 1e9 for an empty transform.
double largestDistance(const cv::Mat& a, const cv::Mat& b, const std::vector<cv::Point2f>& points);

// The largest distance between `a` and `b` (3x3, any real type, between two views of `view` size)
// over the part of the view that `a` maps into the other view: how far two fits part anywhere in
// the overlap, corners or none; 1e9 for an empty transform or no overlap.
double largestParting(const cv::Mat& a, const cv::Mat& b, cv::Size2f view);

// How far `dst_from_src` (3x3, any real type, between two views of `view` size) lies off the
// followed pairs (src, dst) of the band of rows it leaves most: the view's rows are cut into
// kDepthBands bands by where the pairs lie in dst, and in each band with a few pairs the fit's
// distance, along its own shift of the view's centre, to the nearest fifth of the band's pairs on
// the side they lie (0 when the fit lies among them). Depth spreads a band's pairs along that shift;
// a fit that rests on some rows and bends away from the rest leaves whole bands behind it.
double bandGap(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
               cv::Size2f view);

// How far `dst_from_src` (3x3, any real type, between two views of `view` size) carries some point
// of the overlap beyond where the followed pairs (src, dst) say depth carries points: against an
// affine fit robust to the pairs, which cannot bend and settles among the depths they show, the
// pairs' residuals along the fit's shift of the view's centre span their 2nd to 98th percentile,
// and across it reach their 90th; the largest distance by which dst_from_src parts from the affine
// fit beyond that span anywhere in the overlap. 0 when the affine fit cannot be made.
double beyondPairs(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                   const std::vector<cv::Point2f>& dst, cv::Size2f view);

// How far `dst_from_src` (3x3, any real type) carries the centre of a `view`.
double centreShift(const cv::Mat& dst_from_src, cv::Size2f view);

// How far the perspective part of `dst_from_src` (3x3, any real type) alone carries the corners of
// a `view`, at the farthest: 0 for an affine transform, a few pixels for a view turned by hand;
// infinity for an empty or degenerate matrix, NaN for one holding a NaN.
double perspectiveReach(const cv::Mat& dst_from_src, cv::Size2f view);

// Point pairs, index for index.
struct PointPairs {
  std::vector<cv::Point2f> src, dst;
};

// The pairs within `band_px` of `dst_from_src`.
PointPairs inlierPairs(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                       const std::vector<cv::Point2f>& dst, double band_px = kInlierPx);

// The pairs farther than `band_px` from `dst_from_src`, or all of them for an empty transform.
PointPairs outlierPairs(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                        const std::vector<cv::Point2f>& dst, double band_px = kInlierPx);

}  // namespace IMS
