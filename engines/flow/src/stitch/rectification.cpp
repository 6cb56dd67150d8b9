#include "rectification.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "canvas.h"
#include "corner_projection.h"

namespace lindqor {
namespace {

// Both rectifications straighten a pair of opposite edges. They share one
// solver that works in a "band" frame where those edges are lines x = a + b * y
// spanning the canvas from y = top to y = bottom; the vertical case enters it
// with x and y exchanged.
enum class Axis { kHorizontal, kVertical };

cv::Point2f toBand(cv::Point2f p, Axis axis) {
  return axis == Axis::kHorizontal ? p : cv::Point2f(p.y, p.x);
}

// Same map: exchanging x and y is its own inverse.
cv::Point2f fromBand(cv::Point2f p, Axis axis) { return toBand(p, axis); }

// Outer corners of all keyframes in the band frame: low holds those on the
// lower side of x (left or top edges), high those on the upper side.
struct Outline {
  std::vector<cv::Point2f> low;
  std::vector<cv::Point2f> high;
};

bool hasCollapsedCorners(const std::vector<cv::Point2f>& q) {
  for (std::size_t i = 0; i < q.size(); ++i) {
    for (std::size_t j = i + 1; j < q.size(); ++j) {
      if (std::hypot(double{q[i].x} - q[j].x, double{q[i].y} - q[j].y) < 0.001) return true;
    }
  }
  return false;
}

Outline collectOutline(const std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners,
                       Axis axis) {
  // Corner order is top-left, top-right, bottom-right, bottom-left.
  constexpr std::array<int, 2> kLeft{0, 3}, kRight{1, 2}, kTop{0, 1}, kBottom{2, 3};
  const auto& lowCorners = axis == Axis::kHorizontal ? kLeft : kTop;
  const auto& highCorners = axis == Axis::kHorizontal ? kRight : kBottom;
  Outline outline;
  for (const cv::Mat& pano_from_kf : Hs) {
    // A keyframe with a corner at infinity has no usable outline.
    const auto q = projectCorners(cv::Matx33f(pano_from_kf), corners);
    if (!q) continue;
    // Only the horizontal pass ignores keyframes squeezed into a point or line.
    if (axis == Axis::kHorizontal && hasCollapsedCorners(*q)) continue;
    for (int i : lowCorners) outline.low.push_back(toBand((*q)[i], axis));
    for (int i : highCorners) outline.high.push_back(toBand((*q)[i], axis));
  }
  const auto byX = [](cv::Point2f a, cv::Point2f b) { return a.x < b.x; };
  std::stable_sort(outline.low.begin(), outline.low.end(), byX);
  std::stable_sort(outline.high.begin(), outline.high.end(), byX);
  return outline;
}

// A candidate edge, given by its x at the canvas's top and bottom.
struct Edge {
  float atTop;
  float atBottom;
};

// Lines through two outline points that leave no point of the list more than
// one pixel outside: to their left for the low side, to their right for the high side.
std::vector<Edge> candidateEdges(const std::vector<cv::Point2f>& points, bool lowSide, float top,
                                 float bottom) {
  std::vector<Edge> edges;
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      const cv::Point2f pi = points[i], pj = points[j];
      if (std::fabs(pi.y - pj.y) < 1e-6f) continue;
      const float b = (pi.x - pj.x) / (pi.y - pj.y);
      const float a = pi.x - b * pi.y;
      const bool encloses = std::all_of(points.begin(), points.end(), [&](cv::Point2f p) {
        const float lineX = a + b * p.y;
        return lowSide ? p.x >= lineX - 1 : p.x <= lineX + 1;
      });
      if (encloses) edges.push_back({a + b * top, a + b * bottom});
    }
  }
  return edges;
}

struct Band {
  Edge low;
  Edge high;
  double area;
};

// The pair of low and high edges enclosing the smallest positive area; the
// first pair found wins ties.
std::optional<Band> narrowestBand(const std::vector<Edge>& lowEdges,
                                  const std::vector<Edge>& highEdges, float top, float bottom) {
  std::optional<Band> best;
  double bestArea = std::numeric_limits<float>::max();
  for (const Edge& p : lowEdges) {
    for (const Edge& q : highEdges) {
      if (!(p.atTop < q.atTop && p.atBottom < q.atBottom)) continue;
      // A trapezoid: its parallel sides lie on the canvas's top and bottom.
      const double area = 0.5 * ((double{q.atTop} - p.atTop) + (double{q.atBottom} - p.atBottom)) *
                          (double{bottom} - top);
      if (area > 0 && area < bestArea) {
        bestArea = area;
        best = Band{p, q, area};
      }
    }
  }
  return best;
}

int rectify(std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners, Axis axis) {
  const Outline outline = collectOutline(Hs, corners, axis);
  if (outline.low.size() < 2 || outline.high.size() < 2) return -1;
  cv::Rect canvas;
  if (getBoundingBox(Hs, corners, canvas) != 0) return -1;
  const cv::Rect band = axis == Axis::kHorizontal
                            ? canvas
                            : cv::Rect(canvas.y, canvas.x, canvas.height, canvas.width);
  const auto top = static_cast<float>(band.y);
  const auto bottom = static_cast<float>(band.y + band.height);
  const std::optional<Band> chosen =
      narrowestBand(candidateEdges(outline.low, true, top, bottom),
                    candidateEdges(outline.high, false, top, bottom), top, bottom);
  // A band larger than the whole canvas would widen the panorama, not straighten it.
  if (!chosen || chosen->area > static_cast<double>(std::int64_t{canvas.width} * canvas.height)) {
    return -1;
  }
  const Edge& p = chosen->low;
  const Edge& q = chosen->high;
  const float l = (p.atTop + p.atBottom) / 2;
  const float m = (q.atTop + q.atBottom) / 2;
  const std::array<cv::Point2f, 4> from{cv::Point2f(p.atTop, top), cv::Point2f(q.atTop, top),
                                        cv::Point2f(q.atBottom, bottom),
                                        cv::Point2f(p.atBottom, bottom)};
  const std::array<cv::Point2f, 4> to{cv::Point2f(l, top), cv::Point2f(m, top),
                                      cv::Point2f(m, bottom), cv::Point2f(l, bottom)};
  std::array<cv::Point2f, 4> src, dst;
  for (std::size_t i = 0; i < 4; ++i) {
    src[i] = fromBand(from[i], axis);
    dst[i] = fromBand(to[i], axis);
  }
  try {
    cv::Mat straight_from_pano;
    cv::getPerspectiveTransform(src.data(), dst.data(), cv::DECOMP_LU)
        .convertTo(straight_from_pano, CV_32F);
    std::vector<cv::Mat> straight_from_kf;
    straight_from_kf.reserve(Hs.size());
    for (const cv::Mat& pano_from_kf : Hs)
      straight_from_kf.push_back(straight_from_pano * pano_from_kf);
    Hs = std::move(straight_from_kf);
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

}  // namespace

int rectifyHorizontally(std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners) {
  if (!isFloatHomographyList(Hs) || corners.size() != 4) return -1;
  if (Hs.size() < 2) return 0;
  return rectify(Hs, corners, Axis::kHorizontal);
}

int rectifyVertically(std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners) {
  if (!isFloatHomographyList(Hs) || corners.size() != 4 || Hs.size() < 2) return -1;
  return rectify(Hs, corners, Axis::kVertical);
}

}  // namespace lindqor
