#include "photo/cpp/HintBox.h"

#include <cmath>
#include <vector>

#include "photo/cpp/Lerp.h"
#include "photo/cpp/Polygon.h"

namespace IMS {
namespace {

// Less of the view covered than this gives no hint.
constexpr float kMinOverlap = 0.25f;
// The clipping subtracts integer corners, so they must stay well inside the int range.
constexpr float kMaxCoordinate = 1 << 30;
// Opposite sides of a good quadrilateral differ by less than this factor.
constexpr float kMaxSideRatio = 5;

// Whether the covered part has a shape worth showing: a quadrilateral whose opposite sides differ
// by less than kMaxSideRatio, or the pentagon a cut corner leaves; never a triangle.
bool goodShape(const Polygon& covered) {
  if (covered.n == 5) return true;
  if (covered.n < 4) return false;
  std::array<int, 4> side{};
  for (int i = 0; i < 4; ++i) {
    const cv::Point d = covered[(i + 1) % 4] - covered[i];
    side[static_cast<size_t>(i)] = static_cast<int>(std::hypot(static_cast<double>(d.x), static_cast<double>(d.y)));
  }
  // A side of length 0 makes its ratio 0, infinite or NaN, and every one of those fails.
  const float r0 = static_cast<float>(side[0]) / static_cast<float>(side[2]);
  const float r1 = static_cast<float>(side[1]) / static_cast<float>(side[3]);
  const auto within = [](float r) { return r >= 1 / kMaxSideRatio && r <= kMaxSideRatio; };
  return within(r0) && within(r1);
}

}  // namespace

std::optional<HintBox> findHintBox(const cv::Mat& frame_from_anchor, cv::Size2f view) {
  const std::vector<cv::Point2f> anchor = {{0, 0}, {view.width - 1, 0}, {view.width - 1, view.height - 1}, {0, view.height - 1}};
  std::vector<cv::Point2f> projected;
  cv::perspectiveTransform(anchor, projected, frame_from_anchor);
  HintBox hint;
  Polygon box;
  for (size_t i = 0; i < projected.size(); ++i) {
    const cv::Point2f p = projected[i];
    if (!(std::fabs(p.x) < kMaxCoordinate && std::fabs(p.y) < kMaxCoordinate)) return std::nullopt;
    hint.corners[i] = {static_cast<int>(p.x), static_cast<int>(p.y)};
    box.append(hint.corners[i]);
  }

  const int w = static_cast<int>(view.width);
  const int h = static_cast<int>(view.height);
  Polygon frame;
  for (const cv::Point p : {cv::Point(0, 0), cv::Point(w, 0), cv::Point(w, h), cv::Point(0, h)}) frame.append(p);
  Polygon covered;
  intersectPolygonSHPC(box, frame, covered);
  if (covered.n == 0) return std::nullopt;
  const float overlap = covered.area() / (view.width * view.height);
  if (overlap < kMinOverlap) return std::nullopt;

  const bool good = goodShape(covered);
  hint.overlap = static_cast<int>(overlap * 100);
  hint.status = good ? 0 : 1;
  hint.color = Lerp::getInstance().getScalarValue(overlap, good);
  return hint;
}

}  // namespace IMS
