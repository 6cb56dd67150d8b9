#include "flow/src/stitch/shared_turn.h"

#include <algorithm>
#include <cmath>

#include "flow/src/stitch/corner_projection.h"
#include "flow/src/stitch/pair_plausibility.h"

namespace lindqor {
namespace {

// Random draws of five matches, each fixing a turn.
constexpr int kDraws = 300;

// A turn as the unknowns of the row equations: c, d, the centre's shift across the way, g, h.
using RowModel = cv::Vec<double, 5>;

// One match's row equation about `centre`: y' (g x + h y + 1) = c x + d y + t, as coefficients of
// the unknowns; returns y'.
double rowEquation(cv::Point2f current, cv::Point2f previous, cv::Point2f centre, double coefficients[5]) {
  const double x = current.x - centre.x, y = current.y - centre.y, y_previous = previous.y - centre.y;
  coefficients[0] = x;
  coefficients[1] = y;
  coefficients[2] = 1.0;
  coefficients[3] = -x * y_previous;
  coefficients[4] = -y * y_previous;
  return y_previous;
}

// How far across the way the model carries `current` from `previous`.
double rowError(const RowModel& m, cv::Point2f current, cv::Point2f previous, cv::Point2f centre) {
  const double x = current.x - centre.x, y = current.y - centre.y;
  return std::abs((m[0] * x + m[1] * y + m[2]) / (m[3] * x + m[4] * y + 1.0) - (previous.y - centre.y));
}

int agreeing(const RowModel& m, const std::vector<cv::Point2f>& current, const std::vector<cv::Point2f>& previous,
             cv::Point2f centre, double distance) {
  int count = 0;
  for (size_t i = 0; i < current.size(); ++i) count += rowError(m, current[i], previous[i], centre) <= distance;
  return count;
}

}  // namespace

std::optional<SharedTurn> SharedTurn::fit(const std::vector<cv::Point2f>& current,
                                          const std::vector<cv::Point2f>& previous, cv::Point2f centre,
                                          double distance) {
  const int n = static_cast<int>(current.size());
  if (n < kMinPairInliers || previous.size() != current.size()) return std::nullopt;
  // A fixed seed: the same matches give the same turn.
  cv::RNG rng(0x5eed);
  RowModel best;
  int best_count = -1;
  for (int draw = 0; draw < kDraws; ++draw) {
    cv::Matx<double, 5, 5> A;
    RowModel b, m;
    for (int k = 0; k < 5; ++k) {
      const int i = rng.uniform(0, n);
      b[k] = rowEquation(current[i], previous[i], centre, A.val + 5 * k);
    }
    if (!cv::solve(A, b, m, cv::DECOMP_LU)) continue;
    const int count = agreeing(m, current, previous, centre, distance);
    if (count > best_count) {
      best_count = count;
      best = m;
    }
  }
  if (best_count < kMinPairInliers) return std::nullopt;
  // Least squares over the matches that agree, twice: the draw's five carry their own noise.
  for (int round = 0; round < 2; ++round) {
    cv::Mat A(0, 5, CV_64F), b(0, 1, CV_64F);
    for (int i = 0; i < n; ++i) {
      if (!(rowError(best, current[i], previous[i], centre) <= distance)) continue;
      double coefficients[5];
      b.push_back(rowEquation(current[i], previous[i], centre, coefficients));
      A.push_back(cv::Mat(1, 5, CV_64F, coefficients));
    }
    cv::Mat m;
    if (A.rows < kMinPairInliers || !cv::solve(A, b, m, cv::DECOMP_SVD)) break;
    best = RowModel(m.ptr<double>());
  }
  return SharedTurn(centre, best[0], best[1], best[3], best[4]);
}

cv::Point2f SharedTurn::shiftOf(cv::Point2f current, cv::Point2f previous) const {
  const double x = current.x - centre_.x, y = current.y - centre_.y;
  const double w = g_ * x + h_ * y + 1.0;
  const double x_previous = previous.x - centre_.x, y_previous = previous.y - centre_.y;
  return {static_cast<float>(x_previous * w - (d_ * x - c_ * y)), static_cast<float>(y_previous * w - (c_ * x + d_ * y))};
}

cv::Matx33d SharedTurn::surface(cv::Point2f shift) const {
  const cv::Matx33d about_centre(d_, -c_, shift.x, c_, d_, shift.y, g_, h_, 1.0);
  const cv::Matx33d from_centre(1, 0, centre_.x, 0, 1, centre_.y, 0, 0, 1);
  const cv::Matx33d to_centre(1, 0, -centre_.x, 0, 1, -centre_.y, 0, 0, 1);
  return from_centre * about_centre * to_centre;
}

double SharedTurn::leanFrom(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& corners) const {
  if (corners.size() != 4) return HUGE_VAL;
  const cv::Matx33f H(previous_from_current);
  const std::optional<std::vector<cv::Point2f>> carried = projectCorners(H, corners);
  const std::optional<cv::Point2f> centre_carried = projectPoint(H, centre_);
  if (!carried || !centre_carried || !std::isfinite(centre_carried->x) || !std::isfinite(centre_carried->y)) {
    return HUGE_VAL;
  }
  std::vector<cv::Point2f> turned;
  cv::perspectiveTransform(corners, turned, cv::Mat(surface(*centre_carried - centre_)));
  double lean = 0.0;
  for (size_t i = 0; i < corners.size(); ++i) lean = std::max(lean, cv::norm((*carried)[i] - turned[i]));
  return lean;
}

bool SharedTurn::keepsToOneDepth(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& corners) const {
  if (corners.size() != 4) return false;
  const double view = std::min(corners[2].x - corners[0].x, corners[2].y - corners[0].y);
  return leanFrom(previous_from_current, corners) <= kLevelLean * view;
}

}  // namespace lindqor
