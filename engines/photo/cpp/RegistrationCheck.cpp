#include "photo/cpp/RegistrationCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>

namespace IMS {
namespace {

// The grid over the view on which a motion's derivative is judged: cells of about 20 x 20 pixels in
// the registration frame, fine enough that a narrow overlap holds a column of them.
constexpr int kGridCols = 9;
constexpr int kGridRows = 16;

// The cells of the view a fit's inliers must cover: about 45 x 53 pixels in the registration frame.
constexpr int kCoverCols = 4;
constexpr int kCoverRows = 6;

// The bands of rows bandGap cuts the view into, the pairs a band needs to be judged, and the share
// of its pairs, on the side nearest the fit, that bandGap measures to: a few corners on a repeated
// facing or a passer-by in a band do not move it.
constexpr int kDepthBands = 6;
constexpr size_t kMinBandPairs = 4;
constexpr double kBandNearShare = 0.2;

// The affine fit beyondPairs measures against keeps pairs within this many pixels: wide enough to
// take in the corners of more than one depth, so that it settles among them.
constexpr double kSpanningInlierPx = 3.0;
// The share of the pairs' residuals from that fit beyondPairs leaves out at either end along the
// view's shift (a corner on a passer-by, or one the flow lost), and the share it spans across it.
constexpr double kSpanOutlierShare = 0.02;
constexpr double kSpanAcrossShare = 0.9;

// Below this the residuals of a fit say more about rounding than about the images.
constexpr double kMinResidualPx = 0.1;

cv::Matx33d asMatx(const cv::Mat& m) {
  cv::Matx33d out;
  m.convertTo(cv::Mat(3, 3, CV_64F, out.val), CV_64F);
  return out;
}

std::array<cv::Point2d, 4> viewCorners(cv::Size2f view) {
  return {{{0, 0}, {view.width - 1, 0}, {view.width - 1, view.height - 1}, {0, view.height - 1}}};
}

// `p` mapped by `h`, and the denominator of the mapping there.
cv::Point2d apply(const cv::Matx33d& h, cv::Point2d p, double* w = nullptr) {
  const cv::Vec3d v = h * cv::Vec3d(p.x, p.y, 1);
  if (w) *w = v[2];
  return {v[0] / v[2], v[1] / v[2]};
}

// The derivatives of `p` mapped by `h` (normalised to h22 = 1) after its eight free entries, in
// row order: a 2 x 8 Jacobian.
cv::Matx<double, 2, 8> jacobian(const cv::Matx33d& h, cv::Point2d p) {
  double w = 0;
  const cv::Point2d q = apply(h, p, &w);
  return {p.x / w, p.y / w, 1 / w, 0, 0, 0, -q.x * p.x / w, -q.x * p.y / w,
          0, 0, 0, p.x / w, p.y / w, 1 / w, -q.y * p.x / w, -q.y * p.y / w};
}

// The cell holding `p`; -1 outside the view.
int coverCell(cv::Point2f p, cv::Size2f view) {
  if (!(p.x >= 0 && p.y >= 0 && p.x < view.width && p.y < view.height)) return -1;
  const int col = std::min(kCoverCols - 1, static_cast<int>(p.x * kCoverCols / view.width));
  const int row = std::min(kCoverRows - 1, static_cast<int>(p.y * kCoverRows / view.height));
  return row * kCoverCols + col;
}

// The points of a grid over the view that `dst_from_src` maps into the view: the overlap.
std::vector<cv::Point2d> overlapGrid(const cv::Matx33d& dst_from_src, cv::Size2f view) {
  std::vector<cv::Point2d> points;
  for (int row = 0; row <= kGridRows; ++row) {
    for (int col = 0; col <= kGridCols; ++col) {
      const cv::Point2d p(col * (view.width - 1) / kGridCols, row * (view.height - 1) / kGridRows);
      const cv::Point2d q = apply(dst_from_src, p);
      if (q.x >= 0 && q.y >= 0 && q.x <= view.width - 1 && q.y <= view.height - 1) points.push_back(p);
    }
  }
  return points;
}

// How the mapping moves the neighbourhood of a point: its derivative's singular values (the smaller
// negative for a mirrored neighbourhood) and the rotation that takes the derivative closest to them.
struct LocalMotion {
  double larger, smaller, turn_deg;
};

LocalMotion localMotion(const cv::Matx33d& h, cv::Point2d p) {
  double w = 0;
  const cv::Point2d q = apply(h, p, &w);
  const double a = (h(0, 0) - q.x * h(2, 0)) / w, b = (h(0, 1) - q.x * h(2, 1)) / w;
  const double c = (h(1, 0) - q.y * h(2, 0)) / w, d = (h(1, 1) - q.y * h(2, 1)) / w;
  // The derivative as a rotation-and-scale part plus a reflection-and-scale part.
  const double e = (a + d) / 2, f = (a - d) / 2, g = (c + b) / 2, k = (c - b) / 2;
  const double rotating = std::hypot(e, k), reflecting = std::hypot(f, g);
  return {rotating + reflecting, rotating - reflecting, std::atan2(k, e) * 180 / CV_PI};
}

// Whether `rival` (found among `rest_src`, its inliers flagged in `rival_inliers`) moves as
// another depth of the shelf that `fit` follows would: it carries the view's centre along the fit's
// own shift, by between 1 - share and 1 / (1 - share) of it (the fit on a nearer or a farther
// depth), and lies within inlier_px plus that share of the shift of the fit at its inliers and at
// the fit's. A passer-by or a repeated facing off the motion's line, or farther off, is not depth.
bool isAnotherDepth(const cv::Mat& fit, const cv::Mat& rival, const std::vector<cv::Point2f>& fit_src,
                    const cv::Mat& rival_inliers, const std::vector<cv::Point2f>& rest_src, const SupportRule& rule,
                    cv::Size2f view) {
  const cv::Point2d centre((view.width - 1) / 2, (view.height - 1) / 2);
  const cv::Point2d fit_shift = apply(asMatx(fit), centre) - centre;
  const cv::Point2d rival_shift = apply(asMatx(rival), centre) - centre;
  const double nearer = 1 - rule.rival_depth_share, length2 = fit_shift.dot(fit_shift);
  if (!(length2 > 0)) return false;
  const double along = std::clamp(rival_shift.dot(fit_shift) / length2, nearer, 1 / nearer);
  if (!(cv::norm(rival_shift - along * fit_shift) <= rule.inlier_px)) return false;
  std::vector<cv::Point2f> rival_src;
  for (int i = 0; i < rival_inliers.rows; ++i)
    if (rival_inliers.at<uchar>(i) != 0) rival_src.push_back(rest_src[static_cast<size_t>(i)]);
  const double depth_px = rule.inlier_px + rule.rival_depth_share * std::sqrt(length2);
  return medianDistance(rival, fit, fit_src) <= depth_px && medianDistance(rival, fit, rival_src) <= depth_px;
}

// The largest distance between `points` mapped by `a` and by `b`; 1e9 where either maps one to
// no finite place.
template <typename Point>
double largestApart(const cv::Matx33d& a, const cv::Matx33d& b, const std::vector<Point>& points) {
  double largest = 0;
  for (const Point& p : points) {
    const double d = cv::norm(apply(a, p) - apply(b, p));
    if (!(d <= largest)) largest = std::isfinite(d) ? d : 1e9;
  }
  return largest;
}

}  // namespace

bool plausibleMotion(const cv::Mat& dst_from_src, cv::Size2f view, bool strict, const std::vector<cv::Point2f>& where) {
  if (dst_from_src.empty() || dst_from_src.rows != 3 || dst_from_src.cols != 3) return false;
  cv::Matx33d h = asMatx(dst_from_src);
  if (!(std::fabs(h(2, 2)) > 1e-12)) return false;
  h *= 1 / h(2, 2);
  const FeasibilityBounds& bounds = strict ? kStrictBounds : kLooseBounds;
  // Written as ranges, so a NaN anywhere fails.
  const auto within = [](double v, double a, double b) { return v >= a && v <= b; };

  // The whole view in front of the camera, convex and turning the same way as the view: every
  // corner's cross product positive.
  std::array<cv::Point2d, 4> quad;
  const std::array<cv::Point2d, 4> corners = viewCorners(view);
  for (size_t i = 0; i < 4; ++i) {
    double w = 0;
    quad[i] = apply(h, corners[i], &w);
    if (!(w > 0) || !std::isfinite(quad[i].x) || !std::isfinite(quad[i].y)) return false;
  }
  double area = 0;
  for (size_t i = 0; i < 4; ++i) {
    const cv::Point2d a = quad[(i + 1) % 4] - quad[i];
    const cv::Point2d b = quad[(i + 2) % 4] - quad[(i + 1) % 4];
    if (!(a.x * b.y - a.y * b.x > 0)) return false;
    area += quad[i].x * quad[(i + 1) % 4].y - quad[(i + 1) % 4].x * quad[i].y;
  }
  const double ratio = 0.5 * area / (static_cast<double>(view.width - 1) * (view.height - 1));
  if (!within(ratio, bounds.lo * bounds.lo, bounds.hi * bounds.hi)) return false;

  const auto withinBounds = [&](cv::Point2d p) {
    const LocalMotion m = localMotion(h, p);
    return within(m.smaller, bounds.lo, bounds.hi) && within(m.larger, bounds.lo, bounds.hi) &&
           m.larger <= bounds.max_stretch * m.smaller && std::fabs(m.turn_deg) <= bounds.max_turn_deg;
  };
  if (!where.empty()) return std::all_of(where.begin(), where.end(), [&](cv::Point2f p) { return withinBounds(p); });


  // The derivative on a grid over the part of the view that lands in the other view.
  const std::vector<cv::Point2d> overlap = overlapGrid(h, view);
  return !overlap.empty() && std::all_of(overlap.begin(), overlap.end(), withinBounds);
}

bool supports(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
              const SupportRule& rule, cv::Size2f view, const Prediction& predicted) {
  if (dst_from_src.empty() || src.size() != dst.size()) return false;
  cv::Matx33d h = asMatx(dst_from_src);
  if (!(std::fabs(h(2, 2)) > 1e-12)) return false;
  h *= 1 / h(2, 2);

  // Normal equations of the eight entries over the inliers, their squared residuals, the cells
  // that hold an inlier, and the rest.
  cv::Matx<double, 8, 8> normal = cv::Matx<double, 8, 8>::zeros();
  double squares = 0;
  int inliers = 0;
  std::vector<cv::Point2f> inlier_src, rest_src, rest_dst;
  std::array<bool, kCoverCols * kCoverRows> covered{};
  for (size_t i = 0; i < src.size(); ++i) {
    const cv::Point2d residual = apply(h, src[i]) - cv::Point2d(dst[i]);
    const double error = std::hypot(residual.x, residual.y);
    if (!(error <= rule.inlier_px)) {
      rest_src.push_back(src[i]);
      rest_dst.push_back(dst[i]);
      continue;
    }
    if (const int cell = coverCell(src[i], view); cell >= 0) covered[static_cast<size_t>(cell)] = true;
    ++inliers;
    inlier_src.push_back(src[i]);
    squares += error * error;
    const cv::Matx<double, 2, 8> j = jacobian(h, src[i]);
    normal += j.t() * j;
  }
  // The cover asked for, in cells: a share of the view, or half of the overlap's cells when the
  // overlap is smaller than that.
  int overlap_cells = 0;
  for (int row = 0; row < kCoverRows; ++row) {
    for (int col = 0; col < kCoverCols; ++col) {
      const cv::Point2d centre((col + 0.5) * view.width / kCoverCols, (row + 0.5) * view.height / kCoverRows);
      const cv::Point2d q = apply(h, centre);
      overlap_cells += q.x >= 0 && q.y >= 0 && q.x <= view.width - 1 && q.y <= view.height - 1;
    }
  }
  const double cover_needed = std::min(rule.min_cover * kCoverCols * kCoverRows, 0.5 * overlap_cells);
  const int cells = static_cast<int>(std::count(covered.begin(), covered.end(), true));
  if (inliers < std::max(rule.min_inliers, 5) || !(cells >= cover_needed)) return false;

  // The entries' derivatives differ by eight orders of magnitude across the view: the normal
  // equations are scaled to a unit diagonal before they are inverted, or a few bunched inliers
  // would leave the inverse to rounding.
  cv::Matx<double, 8, 8> scale = cv::Matx<double, 8, 8>::zeros();
  for (int i = 0; i < 8; ++i) {
    if (!(normal(i, i) > 0)) return false;
    scale(i, i) = 1 / std::sqrt(normal(i, i));
  }
  cv::Matx<double, 8, 8> scaled_covariance;
  if (cv::invert(scale * normal * scale, scaled_covariance, cv::DECOMP_SVD) == 0) return false;
  const cv::Matx<double, 8, 8> covariance = scale * scaled_covariance * scale;
  double worst = 0;
  const auto spread = [&](cv::Point2d p) {
    const cv::Matx<double, 2, 8> j = jacobian(h, p);
    const cv::Matx22d c = j * covariance * j.t();
    worst = std::max(worst, c(0, 0) + c(1, 1));
  };
  if (rule.overlap_only) {
    for (const cv::Point2d& p : overlapGrid(h, view)) spread(p);
  } else {
    for (const cv::Point2d& corner : viewCorners(view)) spread(corner);
  }
  const double rms = std::sqrt(squares / (2.0 * inliers - 8 > 0 ? 2.0 * inliers - 8 : 1));
  const double noise = std::clamp(rms, kMinResidualPx, rule.max_noise_px);
  if (!(worst > 0) || !(noise * std::sqrt(worst) <= rule.max_corner_sigma)) return false;

  if (!predicted.dst_from_src.empty()) {
    const double off = medianDistance(dst_from_src, predicted.dst_from_src, inlier_src);
    if (off <= predicted.tolerance_px) return true;
  }
  const int rival_needed = std::max(rule.min_inliers, inliers / 10);
  if (static_cast<int>(rest_src.size()) < rival_needed) return true;
  cv::Mat rival_inliers;
  const cv::Mat rival =
      cv::findHomography(rest_src, rest_dst, cv::RANSAC, rule.inlier_px, rival_inliers, kRansacIterations, 0.995);
  if (rival.empty() || cv::countNonZero(rival_inliers) < rival_needed) return true;
  if (rule.rival_depth_share > 0 && isAnotherDepth(dst_from_src, rival, inlier_src, rival_inliers, rest_src, rule, view))
    return true;
  // A rival is a motion of the shelf only when a phone could make it, and, when tracking predicts
  // one, a step a phone could make from there.
  const bool plausible = plausibleMotion(rival, view, false) &&
                         (predicted.dst_from_src.empty() ||
                          plausibleMotion(cv::Mat(asMatx(rival) * asMatx(predicted.dst_from_src).inv()), view, true));
  return !plausible;
}

double medianDistance(const cv::Mat& a, const cv::Mat& b, const std::vector<cv::Point2f>& points) {
  if (a.empty() || b.empty() || points.empty()) return 1e9;
  const cv::Matx33d ha = asMatx(a), hb = asMatx(b);
  std::vector<double> distances;
  distances.reserve(points.size());
  for (const cv::Point2f& p : points) {
    const double d = cv::norm(apply(ha, p) - apply(hb, p));
    distances.push_back(std::isfinite(d) ? d : 1e9);
  }
  const auto middle = distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2);
  std::nth_element(distances.begin(), middle, distances.end());
  return *middle;
}

double largestDistance(const cv::Mat& a, const cv::Mat& b, const std::vector<cv::Point2f>& points) {
  if (a.empty() || b.empty()) return 1e9;
  return largestApart(asMatx(a), asMatx(b), points);
}

double largestParting(const cv::Mat& a, const cv::Mat& b, cv::Size2f view) {
  if (a.empty() || b.empty()) return 1e9;
  const cv::Matx33d ha = asMatx(a);
  const std::vector<cv::Point2d> overlap = overlapGrid(ha, view);
  return overlap.empty() ? 1e9 : largestApart(ha, asMatx(b), overlap);
}

double bandGap(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
               cv::Size2f view) {
  if (dst_from_src.empty() || src.size() != dst.size()) return 0;
  const cv::Matx33d h = asMatx(dst_from_src);
  const cv::Point2d centre((view.width - 1) / 2, (view.height - 1) / 2);
  const cv::Point2d shift = apply(h, centre) - centre;
  const double length = cv::norm(shift);
  if (!(length > 0)) return 0;
  const cv::Point2d along = shift * (1 / length);
  std::array<std::vector<double>, kDepthBands> bands;
  for (size_t i = 0; i < src.size(); ++i) {
    const int band = static_cast<int>(dst[i].y * kDepthBands / view.height);
    if (band < 0 || band >= kDepthBands) continue;
    bands[static_cast<size_t>(band)].push_back((cv::Point2d(dst[i]) - apply(h, src[i])).dot(along));
  }
  double gap = 0;
  for (std::vector<double>& band : bands) {
    if (band.size() < kMinBandPairs) continue;
    std::sort(band.begin(), band.end());
    const size_t last = band.size() - 1;
    const double low = band[static_cast<size_t>(kBandNearShare * static_cast<double>(last))];
    const double high = band[static_cast<size_t>((1 - kBandNearShare) * static_cast<double>(last))];
    // NaN residuals (a fit that maps a pair to no finite place) read as no gap, as the fit's own
    // plausibility tests refuse such fits.
    if (low > gap) gap = low;
    if (-high > gap) gap = -high;
  }
  return gap;
}

double beyondPairs(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                   const std::vector<cv::Point2f>& dst, cv::Size2f view) {
  if (dst_from_src.empty() || src.size() != dst.size() || src.size() < 3) return 0;
  const cv::Mat fitted = cv::estimateAffine2D(src, dst, cv::noArray(), cv::RANSAC, kSpanningInlierPx);
  if (fitted.empty()) return 0;
  cv::Matx33d affine = cv::Matx33d::eye();
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) affine(r, c) = fitted.at<double>(r, c);
  }
  const cv::Point2d centre((view.width - 1) / 2, (view.height - 1) / 2);
  const cv::Point2d shift = apply(affine, centre) - centre;
  const double length = cv::norm(shift);
  const cv::Point2d along = length > 0 ? shift * (1 / length) : cv::Point2d(1, 0);
  const cv::Point2d across(-along.y, along.x);
  std::vector<double> along_residuals, across_residuals;
  for (size_t i = 0; i < src.size(); ++i) {
    const cv::Point2d residual = cv::Point2d(dst[i]) - apply(affine, src[i]);
    along_residuals.push_back(residual.dot(along));
    across_residuals.push_back(std::fabs(residual.dot(across)));
  }
  const auto share = [](std::vector<double>& values, double q) {
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), at, values.end());
    return *at;
  };
  const double low = share(along_residuals, kSpanOutlierShare), high = share(along_residuals, 1 - kSpanOutlierShare);
  const double reach = share(across_residuals, kSpanAcrossShare);
  const cv::Matx33d h = asMatx(dst_from_src);
  double beyond = 0;
  for (const cv::Point2d& p : overlapGrid(h, view)) {
    const cv::Point2d parting = apply(h, p) - apply(affine, p);
    const double a = parting.dot(along);
    beyond = std::max({beyond, low - a, a - high, std::fabs(parting.dot(across)) - reach});
  }
  return beyond;
}

double centreShift(const cv::Mat& dst_from_src, cv::Size2f view) {
  const cv::Point2d centre((view.width - 1) / 2, (view.height - 1) / 2);
  return cv::norm(apply(asMatx(dst_from_src), centre) - centre);
}

double perspectiveReach(const cv::Mat& dst_from_src, cv::Size2f view) {
  if (dst_from_src.empty()) return std::numeric_limits<double>::infinity();
  cv::Matx33d h = asMatx(dst_from_src);
  if (!(std::fabs(h(2, 2)) > 1e-12)) return std::numeric_limits<double>::infinity();
  h *= 1 / h(2, 2);
  const cv::Matx33d perspective(1, 0, 0, 0, 1, 0, h(2, 0), h(2, 1), 1);
  double reach = 0;
  for (const cv::Point2d& corner : viewCorners(view)) {
    const double d = cv::norm(apply(perspective, corner) - corner);
    if (!(d <= reach)) reach = d;  // a NaN stays, and reads as no bound
  }
  return reach;
}

namespace {

// The pairs within `band_px` of `dst_from_src`, or (`within` false) the others.
PointPairs pairsBy(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                   double band_px, bool within) {
  PointPairs chosen;
  const cv::Matx33d h = asMatx(dst_from_src);
  for (size_t i = 0; i < src.size() && i < dst.size(); ++i) {
    if ((cv::norm(apply(h, src[i]) - cv::Point2d(dst[i])) <= band_px) != within) continue;
    chosen.src.push_back(src[i]);
    chosen.dst.push_back(dst[i]);
  }
  return chosen;
}

}  // namespace

PointPairs outlierPairs(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                        const std::vector<cv::Point2f>& dst, double band_px) {
  if (dst_from_src.empty()) return {src, dst};
  return pairsBy(dst_from_src, src, dst, band_px, false);
}

PointPairs inlierPairs(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                       const std::vector<cv::Point2f>& dst, double band_px) {
  if (dst_from_src.empty()) return {};
  return pairsBy(dst_from_src, src, dst, band_px, true);
}

}  // namespace IMS
