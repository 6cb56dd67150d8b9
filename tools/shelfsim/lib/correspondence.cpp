#include "shelfsim/correspondence.h"

#include "layer_view.h"

namespace shelfsim {

std::optional<cv::Point2d> trueMatch(const Scene& scene, const CameraSpec& camera,
                                     const Pose& pose_a, const Pose& pose_b, cv::Point2d pixel_a) {
  const LayerView a(scene.layers(), camera, pose_a);
  const int id = a.layerAt(pixel_a);
  if (id == kNoLayer) return std::nullopt;
  const LayerView b(scene.layers(), camera, pose_b);
  const cv::Vec3d q = b.frameFromPlane(id) * a.frameFromPlane(id).inv() *
                      cv::Vec3d(pixel_a.x, pixel_a.y, 1.0);
  if (q[2] == 0) return std::nullopt;
  const cv::Point2d match(q[0] / q[2], q[1] / q[2]);
  const bool inside = match.x >= -0.5 && match.x < camera.width - 0.5 && match.y >= -0.5 &&
                      match.y < camera.height - 0.5;
  if (!inside || b.layerAt(match) != id) return std::nullopt;
  return match;
}

}  // namespace shelfsim
