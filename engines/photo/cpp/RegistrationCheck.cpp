#include "photo/cpp/RegistrationCheck.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/calib3d.hpp>

namespace IMS {
namespace {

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

}  // namespace

bool plausibleMotion(const cv::Mat& dst_from_src, cv::Size2f view, bool strict) {
  if (dst_from_src.empty() || dst_from_src.rows != 3 || dst_from_src.cols != 3) return false;
  cv::Matx33d h = asMatx(dst_from_src);
  if (!(std::fabs(h(2, 2)) > 1e-12)) return false;
  h *= 1 / h(2, 2);
  const auto [lo, hi, shear] = strict ? kStrictBounds : kLooseBounds;
  // Written as ranges, so a NaN anywhere fails.
  const auto within = [](double v, double a, double b) { return v >= a && v <= b; };
  if (!within(h(0, 0), lo, hi) || !within(h(1, 1), lo, hi) || !within(h(0, 1), -shear, shear) ||
      !within(h(1, 0), -shear, shear))
    return false;

  // The foreshortening 1 / w scales the view locally: a phone tilted so far that it leaves the
  // scale bounds is no longer looking at the same shelf front.
  std::array<cv::Point2d, 4> quad;
  const std::array<cv::Point2d, 4> corners = viewCorners(view);
  for (size_t i = 0; i < 4; ++i) {
    double w = 0;
    quad[i] = apply(h, corners[i], &w);
    if (!within(1 / w, lo, hi) || !std::isfinite(quad[i].x) || !std::isfinite(quad[i].y)) return false;
  }
  // Convex and turning the same way as the view: every corner's cross product positive.
  double area = 0;
  for (size_t i = 0; i < 4; ++i) {
    const cv::Point2d a = quad[(i + 1) % 4] - quad[i];
    const cv::Point2d b = quad[(i + 2) % 4] - quad[(i + 1) % 4];
    if (!(a.x * b.y - a.y * b.x > 0)) return false;
    area += quad[i].x * quad[(i + 1) % 4].y - quad[(i + 1) % 4].x * quad[i].y;
  }
  const double ratio = 0.5 * area / (static_cast<double>(view.width - 1) * (view.height - 1));
  return within(ratio, lo * lo, hi * hi);
}

bool supports(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
              int candidates, const SupportRule& rule, cv::Size2f view) {
  if (dst_from_src.empty() || src.size() != dst.size()) return false;
  cv::Matx33d h = asMatx(dst_from_src);
  if (!(std::fabs(h(2, 2)) > 1e-12)) return false;
  h *= 1 / h(2, 2);

  // Normal equations of the eight entries over the inliers, their squared residuals, and the rest.
  cv::Matx<double, 8, 8> normal = cv::Matx<double, 8, 8>::zeros();
  double squares = 0;
  int inliers = 0;
  std::vector<cv::Point2f> rest_src, rest_dst;
  for (size_t i = 0; i < src.size(); ++i) {
    const cv::Point2d residual = apply(h, src[i]) - cv::Point2d(dst[i]);
    const double error = std::hypot(residual.x, residual.y);
    if (!(error <= kInlierPx)) {
      rest_src.push_back(src[i]);
      rest_dst.push_back(dst[i]);
      continue;
    }
    ++inliers;
    squares += error * error;
    const cv::Matx<double, 2, 8> j = jacobian(h, src[i]);
    normal += j.t() * j;
  }
  const int needed = std::max(rule.min_inliers, static_cast<int>(std::ceil(rule.min_share * candidates)));
  if (inliers < needed || inliers <= 4) return false;

  const double sigma2 = std::max(squares / (2.0 * inliers - 8), kMinResidualPx * kMinResidualPx);
  cv::Matx<double, 8, 8> covariance;
  if (cv::invert(normal, covariance, cv::DECOMP_SVD) == 0) return false;
  double worst = 0;
  for (const cv::Point2d& corner : viewCorners(view)) {
    const cv::Matx<double, 2, 8> j = jacobian(h, corner);
    const cv::Matx22d c = j * covariance * j.t();
    worst = std::max(worst, c(0, 0) + c(1, 1));
  }
  if (!(std::sqrt(sigma2 * worst) <= rule.max_corner_sigma)) return false;

  const int rival_needed = std::max(rule.min_inliers, inliers / 10);
  if (static_cast<int>(rest_src.size()) < rival_needed) return true;
  cv::Mat rival_inliers;
  const cv::Mat rival = cv::findHomography(rest_src, rest_dst, cv::RANSAC, kInlierPx, rival_inliers, kRansacIterations, 0.995);
  return rival.empty() || cv::countNonZero(rival_inliers) < rival_needed;
}

int countInView(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& points, cv::Size2f view) {
  if (dst_from_src.empty()) return 0;
  const cv::Matx33d h = asMatx(dst_from_src);
  int count = 0;
  for (const cv::Point2f& p : points) {
    const cv::Point2d q = apply(h, p);
    count += q.x >= 0 && q.y >= 0 && q.x <= view.width - 1 && q.y <= view.height - 1;
  }
  return count;
}

double largestDistance(const cv::Mat& a, const cv::Mat& b, const std::vector<cv::Point2f>& points) {
  if (a.empty() || b.empty()) return 1e9;
  const cv::Matx33d ha = asMatx(a), hb = asMatx(b);
  double worst = 0;
  for (const cv::Point2f& p : points) {
    const double d = cv::norm(apply(ha, p) - apply(hb, p));
    worst = std::max(worst, std::isfinite(d) ? d : 1e9);
  }
  return worst;
}

double cornerDistance(const cv::Mat& a, const cv::Mat& b, cv::Size2f view) {
  const std::array<cv::Point2d, 4> corners = viewCorners(view);
  return largestDistance(a, b, std::vector<cv::Point2f>(corners.begin(), corners.end()));
}

PointPairs inlierPairs(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                       const std::vector<cv::Point2f>& dst) {
  PointPairs inliers;
  if (dst_from_src.empty()) return inliers;
  const cv::Matx33d h = asMatx(dst_from_src);
  for (size_t i = 0; i < src.size() && i < dst.size(); ++i) {
    if (!(cv::norm(apply(h, src[i]) - cv::Point2d(dst[i])) <= kInlierPx)) continue;
    inliers.src.push_back(src[i]);
    inliers.dst.push_back(dst[i]);
  }
  return inliers;
}

}  // namespace IMS
