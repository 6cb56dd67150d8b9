#include "shelfsim/placement.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "layer_view.h"
#include "shelfsim/error.h"

namespace shelfsim {
namespace {

std::optional<cv::Point2d> apply(const cv::Matx33d& h, cv::Point2d p) {
  const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
  if (!(std::abs(q[2]) > 1e-12)) return std::nullopt;
  return cv::Point2d(q[0] / q[2], q[1] / q[2]);
}

double distanceToSegment(cv::Point2d p, cv::Point2d a, cv::Point2d b) {
  const cv::Point2d ab = b - a;
  const double length2 = ab.dot(ab);
  const double s = length2 > 0 ? std::clamp((p - a).dot(ab) / length2, 0.0, 1.0) : 0.0;
  const cv::Point2d nearest = a + ab * s;
  return std::hypot(p.x - nearest.x, p.y - nearest.y);
}

void validate(const PlacementCriteria& c) {
  for (double v : {c.working_scale, c.tolerance_px, c.support_px})
    if (!(v > 0) || !std::isfinite(v))
      throw Error("placement criteria: scale and tolerances must be positive");
  if (!(c.min_support >= 0 && c.min_support <= 1) ||
      !(c.min_judged_share >= 0 && c.min_judged_share <= 1))
    throw Error("placement criteria: shares must lie between 0 and 1");
  if (c.grid_px < 1) throw Error("placement criteria: the grid step must be at least 1 pixel");
}

// What the occluder hides in each frame (empty: nothing).
struct Hidden {
  cv::Mat in_a, in_b;
  static bool at(const cv::Mat& mask, cv::Point2d p) {
    if (mask.empty()) return false;
    const cv::Point pixel(int(std::lround(p.x)), int(std::lround(p.y)));
    return cv::Rect({}, mask.size()).contains(pixel) && mask.at<uchar>(pixel) != 0;
  }
};

struct Judged {
  cv::Point2d pixel, match;
  double depth_mm;
};

Placement judge(const Scene& scene, const CameraSpec& camera, const Pose& pose_a,
                const Pose& pose_b, const cv::Matx33d& b_from_a, const PlacementCriteria& c,
                const Hidden& hidden) {
  validate(c);
  const LayerView a(scene.layers(), camera, pose_a), b(scene.layers(), camera, pose_b);
  const std::vector<Layer>& layers = scene.layers();
  std::vector<std::optional<cv::Matx33d>> carry(layers.size());  // b_from_a per layer

  // The judged pixels and their true matches.
  std::vector<Judged> judged;
  int grid = 0;
  const double w = camera.width, h = camera.height;
  for (int y = c.grid_px / 2; y < camera.height; y += c.grid_px) {
    for (int x = c.grid_px / 2; x < camera.width; x += c.grid_px) {
      ++grid;
      const cv::Point2d p(x, y);
      const int id = a.layerAt(p);
      if (id == kNoLayer || Hidden::at(hidden.in_a, p)) continue;
      if (!carry[id]) carry[id] = b.frameFromPlane(id) * a.frameFromPlane(id).inv();
      const std::optional<cv::Point2d> m = apply(*carry[id], p);
      if (!m) continue;
      if (c.overlap_only) {
        const bool inside = m->x >= -0.5 && m->x < w - 0.5 && m->y >= -0.5 && m->y < h - 0.5;
        if (!inside || b.layerAt(*m) != id || Hidden::at(hidden.in_b, *m)) continue;
      }
      judged.push_back({p, *m, layers[id].depth_mm});
    }
  }

  Placement result;
  result.judged = int(judged.size());
  result.judged_share = grid > 0 ? double(judged.size()) / grid : 0.0;
  if (judged.empty() || result.judged_share < c.min_judged_share) return result;

  // Every true match lies on its pixel's line of sight between the nearest and the farthest
  // depth shown: its epipolar segment in b.
  const auto [nearest, farthest] = std::minmax_element(
      judged.begin(), judged.end(), [](const Judged& l, const Judged& r) { return l.depth_mm < r.depth_mm; });
  result.nearest_mm = nearest->depth_mm;
  result.farthest_mm = farthest->depth_mm;
  auto carried = [&](double depth) {
    return frameBFromFrameA(frameFromPlane(camera, pose_a, depth), frameFromPlane(camera, pose_b, depth));
  };
  const cv::Matx33d near_b_from_a = carried(result.nearest_mm);
  const cv::Matx33d far_b_from_a = carried(result.farthest_mm);

  const double k = c.working_scale;
  std::vector<double> errors;
  errors.reserve(judged.size());
  int supporting = 0;
  std::map<double, std::pair<int, double>> by_depth;  // pixels and largest error per depth
  for (const Judged& j : judged) {
    const std::optional<cv::Point2d> estimate = apply(b_from_a, j.pixel);
    const std::optional<cv::Point2d> near = apply(near_b_from_a, j.pixel);
    const std::optional<cv::Point2d> far = apply(far_b_from_a, j.pixel);
    const cv::Point2d lo = near.value_or(j.match), hi = far.value_or(j.match);
    const double length = k * std::hypot(hi.x - lo.x, hi.y - lo.y);
    result.parallax_px = std::max(result.parallax_px, length);
    const double error = estimate ? k * std::hypot(estimate->x - j.match.x, estimate->y - j.match.y)
                                  : HUGE_VAL;
    const double outside = estimate ? k * distanceToSegment(*estimate, lo, hi) : HUGE_VAL;
    result.worst_outside_px = std::max(result.worst_outside_px, outside);
    result.worst_excess_px = std::max(result.worst_excess_px, outside - length);
    supporting += error <= c.support_px;
    errors.push_back(error);
    auto& [count, worst] = by_depth[j.depth_mm];
    ++count;
    worst = std::max(worst, error);
  }
  result.support = double(supporting) / double(judged.size());
  result.plane_error_px = HUGE_VAL;
  for (const auto& [depth, plane] : by_depth)
    if (plane.first * 10 >= int(judged.size()))
      result.plane_error_px = std::min(result.plane_error_px, plane.second);
  std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
  result.median_error_px = errors[errors.size() / 2];
  result.worst_error_px = *std::max_element(errors.begin(), errors.end());
  const bool placed = result.support >= c.min_support && result.worst_excess_px <= c.tolerance_px;
  result.verdict = placed ? PlacementVerdict::Placed : PlacementVerdict::Misplaced;
  return result;
}

void append(std::string& out, double v, int decimals) {
  std::array<char, 48> buffer;
  const auto end = std::isfinite(v)
                       ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), v,
                                       std::chars_format::fixed, decimals).ptr
                       : std::to_chars(buffer.data(), buffer.data() + buffer.size(), 1e9,
                                       std::chars_format::fixed, 0).ptr;
  out.append(buffer.data(), end);
}

}  // namespace

std::string Placement::describe() const {
  std::string s = verdict == PlacementVerdict::Placed      ? "placed"
                  : verdict == PlacementVerdict::Misplaced ? "MISPLACED"
                                                           : "no overlap to judge";
  s += ": ";
  s += std::to_string(judged) + " pixels judged (";
  append(s, 100 * judged_share, 0);
  s += " %), depth ";
  append(s, nearest_mm, 0);
  s += "-";
  append(s, farthest_mm, 0);
  s += " mm, parallax ";
  append(s, parallax_px, 2);
  s += " px, support ";
  append(s, support, 2);
  s += ", worst ";
  append(s, worst_excess_px, 2);
  s += " px beyond a segment's length (";
  append(s, worst_outside_px, 2);
  s += " off), error median ";
  append(s, median_error_px, 2);
  s += " worst ";
  append(s, worst_error_px, 2);
  s += " px";
  return s;
}

Placement judgePlacement(const Scene& scene, const CameraSpec& camera, const Pose& pose_a,
                         const Pose& pose_b, const cv::Matx33d& b_from_a,
                         const PlacementCriteria& criteria) {
  return judge(scene, camera, pose_a, pose_b, b_from_a, criteria, {});
}

Placement judgePlacement(const Simulation& simulation, int a, int b, const cv::Matx33d& b_from_a,
                         const PlacementCriteria& criteria) {
  const Frame fa = simulation.frame(a), fb = simulation.frame(b);
  Hidden hidden;
  if (simulation.occluder()) {
    hidden.in_a = simulation.occluderMask(fa);
    hidden.in_b = simulation.occluderMask(fb);
  }
  return judge(simulation.scene(), simulation.camera(), fa.pose, fb.pose, b_from_a, criteria,
               hidden);
}

cv::Matx33d inFramePixels(const cv::Matx33d& working_b_from_a, double working_scale) {
  const cv::Matx33d s(working_scale, 0, 0, 0, working_scale, 0, 0, 0, 1);
  const cv::Matx33d s_inv(1 / working_scale, 0, 0, 0, 1 / working_scale, 0, 0, 0, 1);
  const cv::Matx33d h = s_inv * working_b_from_a * s;
  return h * (1.0 / h(2, 2));
}

}  // namespace shelfsim
