#include "layer_view.h"

#include <algorithm>
#include <cmath>

namespace shelfsim {
namespace {

// How far in front of the camera centre a point must lie to be seen: keeps projections finite.
constexpr double kNearestMm = 1.0;

// The part of a convex polygon where depth(p) >= kNearestMm (depth linear in p).
std::vector<cv::Point2d> inFront(const std::vector<cv::Point2d>& polygon,
                                 const std::vector<double>& depth) {
  std::vector<cv::Point2d> kept;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const std::size_t j = (i + 1) % polygon.size();
    const bool in_i = depth[i] >= kNearestMm, in_j = depth[j] >= kNearestMm;
    if (in_i) kept.push_back(polygon[i]);
    if (in_i != in_j) {
      const double s = (kNearestMm - depth[i]) / (depth[j] - depth[i]);
      kept.push_back(polygon[i] + (polygon[j] - polygon[i]) * s);
    }
  }
  return kept;
}

}  // namespace

Outline::Outline(const CameraSpec& camera, const Pose& pose, const cv::Rect2d& rect_mm,
                 double depth_mm)
    : Outline(ViewGeometry(camera, pose), {camera.width, camera.height}, rect_mm, depth_mm) {}

Outline::Outline(const ViewGeometry& view, cv::Size size, const cv::Rect2d& rect_mm,
                 double depth_mm) {
  const std::vector<cv::Point2d> corners{rect_mm.tl(), {rect_mm.x + rect_mm.width, rect_mm.y},
                                         rect_mm.br(), {rect_mm.x, rect_mm.y + rect_mm.height}};
  std::vector<double> depths;
  for (const cv::Point2d& c : corners) depths.push_back(view.viewDepth(c, depth_mm));
  const std::vector<cv::Point2d> visible = inFront(corners, depths);
  if (visible.size() < 3) return;

  const cv::Matx33d h = view.frameFromPlane(depth_mm);
  std::vector<cv::Point2d> frame;
  cv::Point2d centroid(0, 0);
  for (const cv::Point2d& q : visible) {
    const cv::Vec3d v = h * cv::Vec3d(q.x, q.y, 1);
    frame.emplace_back(v[0] / v[2], v[1] / v[2]);
    centroid += frame.back() * (1.0 / double(visible.size()));
  }
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const cv::Point2d p = frame[i], q = frame[(i + 1) % frame.size()];
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    const cv::Point2d along = q - p;
    const double length = std::hypot(along.x, along.y);
    if (!(length > 1e-9)) continue;
    cv::Vec3d e(-along.y / length, along.x / length, 0);
    e[2] = -(e[0] * p.x + e[1] * p.y);
    if (e[0] * centroid.x + e[1] * centroid.y + e[2] < 0) e = -e;
    edges_.push_back(e);
  }
  if (edges_.size() < 3) {
    edges_.clear();
    return;
  }
  // Pixel centres within half a pixel of it, clipped to the frame before any conversion to int.
  const double w = size.width, hgt = size.height;
  const double left = std::clamp(std::floor(x0 - 0.5), 0.0, w), right = std::clamp(std::ceil(x1 + 0.5), -1.0, w - 1);
  const double top = std::clamp(std::floor(y0 - 0.5), 0.0, hgt), bottom = std::clamp(std::ceil(y1 + 0.5), -1.0, hgt - 1);
  if (right >= left && bottom >= top)
    box_ = cv::Rect(int(left), int(top), int(right - left) + 1, int(bottom - top) + 1);
}

double Outline::inside(cv::Point2d p) const {
  if (edges_.empty()) return -1e300;
  double d = 1e300;
  for (const cv::Vec3d& e : edges_) d = std::min(d, e[0] * p.x + e[1] * p.y + e[2]);
  return d;
}

cv::Range Outline::columns(int y, double at_least) const {
  // Along a row every edge's distance is linear in x: each bounds the columns on one side.
  double from = box_.x, to = box_.x + box_.width - 1;
  for (const cv::Vec3d& e : edges_) {
    const double rest = at_least - (e[1] * y + e[2]);  // e[0] * x must reach this
    if (e[0] > 0) from = std::max(from, rest / e[0]);
    else if (e[0] < 0) to = std::min(to, rest / e[0]);
    else if (rest > 0) return {0, 0};
  }
  const double first = std::ceil(from), last = std::floor(to);
  if (!(last >= first)) return {0, 0};
  return {int(first), int(last) + 1};
}

LayerView::LayerView(const std::vector<Layer>& layers, const CameraSpec& camera, const Pose& pose)
    : layers_(layers), size_(camera.width, camera.height) {
  const ViewGeometry view(camera, pose);
  outlines_.reserve(layers.size());
  frame_from_plane_.reserve(layers.size());
  for (const Layer& layer : layers) {
    outlines_.emplace_back(view, size_, layer.rect_mm, layer.depth_mm);
    frame_from_plane_.push_back(view.frameFromPlane(layer.depth_mm));
  }
  for (int id = int(layers.size()) - 1; id >= 0; --id)
    if (!outlines_[id].box().empty()) seen_.push_back(id);
}

int LayerView::layerAt(cv::Point2d p) const {
  for (int id : seen_)
    if (outlines_[id].covers(p)) return id;
  return kNoLayer;
}

cv::Mat LayerView::layerMap() const {
  cv::Mat map(size_, CV_32S, cv::Scalar(kNoLayer));
  // Far to near, each layer over the ones behind it.
  for (auto id = seen_.rbegin(); id != seen_.rend(); ++id) {
    const Outline& outline = outlines_[*id];
    const cv::Rect box = outline.box();
    for (int y = box.y; y < box.y + box.height; ++y) {
      int* row = map.ptr<int>(y);
      // Surely inside between the ends of the span; the pixels at its ends and just beyond are
      // tested exactly, as layerAt tests them.
      const cv::Range inner = outline.columns(y, 1e-6);
      const cv::Range outer = outline.columns(y, -1e-6);
      for (int x = outer.start; x < outer.end; ++x) {
        if (x > inner.start && x + 1 < inner.end) {
          std::fill(row + x, row + inner.end - 1, *id);
          x = inner.end - 2;
        } else if (outline.covers({double(x), double(y)})) {
          row[x] = *id;
        }
      }
    }
  }
  return map;
}

}  // namespace shelfsim
