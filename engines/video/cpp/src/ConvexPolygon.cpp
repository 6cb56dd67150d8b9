#include "ConvexPolygon.h"

#include <cmath>
#include <numbers>

namespace Retail {
namespace {

double cross(const cv::Point2d& a, const cv::Point2d& b) { return a.x * b.y - a.y * b.x; }

double signedArea(std::span<const cv::Point2d> polygon) {
  double twice = 0;
  for (std::size_t i = 0, n = polygon.size(); i < n; ++i) {
    twice += cross(polygon[i], polygon[(i + 1) % n]);
  }
  return 0.5 * twice;
}

}  // namespace

double polygonArea(std::span<const cv::Point2d> polygon) { return std::abs(signedArea(polygon)); }

bool isConvexPolygon(std::span<const cv::Point2d> polygon) {
  const std::size_t n = polygon.size();
  if (n < 3) {
    return false;
  }
  bool turnsLeft = false;
  bool turnsRight = false;
  double turning = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const cv::Point2d e1 = polygon[(i + 1) % n] - polygon[i];
    const cv::Point2d e2 = polygon[(i + 2) % n] - polygon[(i + 1) % n];
    const double c = cross(e1, e2);
    turnsLeft |= c > 0;
    turnsRight |= c < 0;
    turning += std::atan2(c, e1.dot(e2));
  }
  // One-way turns alone would also accept a star that winds twice; the total turn tells them apart.
  return turnsLeft != turnsRight && std::abs(turning) < 3 * std::numbers::pi;
}

std::vector<cv::Point2d> intersectConvexPolygons(std::span<const cv::Point2d> a,
                                                 std::span<const cv::Point2d> b) {
  std::vector<cv::Point2d> clipped(a.begin(), a.end());
  std::vector<cv::Point2d> input;
  const double orientation = signedArea(b) < 0 ? -1.0 : 1.0;
  for (std::size_t i = 0, n = b.size(); i < n && !clipped.empty(); ++i) {
    const cv::Point2d start = b[i];
    const cv::Point2d edge = b[(i + 1) % n] - start;
    // Positive on the inner side of the edge, zero on it.
    const auto side = [&](const cv::Point2d& p) { return orientation * cross(edge, p - start); };
    input.swap(clipped);
    clipped.clear();
    for (std::size_t j = 0, m = input.size(); j < m; ++j) {
      const cv::Point2d& previous = input[(j + m - 1) % m];
      const cv::Point2d& current = input[j];
      const double sidePrevious = side(previous);
      const double sideCurrent = side(current);
      if ((sidePrevious >= 0) != (sideCurrent >= 0)) {
        const double t = sidePrevious / (sidePrevious - sideCurrent);
        clipped.push_back(previous + t * (current - previous));
      }
      if (sideCurrent >= 0) {
        clipped.push_back(current);
      }
    }
  }
  // Clipping at a vertex or along a shared edge repeats points.
  std::vector<cv::Point2d> result;
  for (const cv::Point2d& p : clipped) {
    if (result.empty() || p != result.back()) {
      result.push_back(p);
    }
  }
  while (result.size() > 1 && result.front() == result.back()) {
    result.pop_back();
  }
  return result;
}

}  // namespace Retail
