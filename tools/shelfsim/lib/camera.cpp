#include "shelfsim/camera.h"

#include <cmath>
#include <string>

#include "shelfsim/attitude.h"
#include "shelfsim/error.h"
#include "view_geometry.h"

namespace shelfsim {

void validate(const CameraSpec& camera) {
  if (camera.width <= 0 || camera.height <= 0 || camera.width % 2 != 0 || camera.height % 2 != 0)
    throw Error("camera size must be positive and even (NV12 needs it), got " +
                std::to_string(camera.width) + "x" + std::to_string(camera.height));
  if (!(camera.fps > 0) || !std::isfinite(camera.fps))
    throw Error("frame rate must be positive");
  if (!(camera.focal_px >= 0) || !std::isfinite(camera.focal_px))
    throw Error("focal length must be positive, or 0 for the default");
}

double focalLength(const CameraSpec& camera) {
  return camera.focal_px > 0 ? camera.focal_px
                             : std::sqrt(double(camera.width) * double(camera.height));
}

cv::Matx33d cameraMatrix(const CameraSpec& camera) {
  const double f = focalLength(camera);
  return {f, 0, camera.width / 2.0, 0, f, camera.height / 2.0, 0, 0, 1};
}

cv::Matx33d cameraFromScene(const Pose& pose) {
  // The image and the motion samples derive from the same attitude, so they always agree.
  return cameraFromDevice() * attitudeFromPose(pose).t() * referenceFromScene();
}

ViewGeometry::ViewGeometry(const CameraSpec& camera, const Pose& pose)
    : k_(cameraMatrix(camera)), camera_from_scene_(cameraFromScene(pose)), pose_(pose) {}

cv::Matx33d ViewGeometry::frameFromPlane(double depth_mm) const {
  // A scene point (x, y, 0) seen from the centre C = (x_mm, y_mm, -distance_mm):
  // camera_point = R * (x * e1 + y * e2 - C). A point (x, y) on the plane depth_mm further
  // back sits where it would if the camera stood depth_mm further back.
  const cv::Matx33d& r = camera_from_scene_;
  const cv::Vec3d c(pose_.x_mm, pose_.y_mm, -(pose_.distance_mm + depth_mm));
  const cv::Vec3d t = -(r * c);
  const cv::Matx33d plane(r(0, 0), r(0, 1), t[0],
                          r(1, 0), r(1, 1), t[1],
                          r(2, 0), r(2, 1), t[2]);
  const cv::Matx33d h = k_ * plane;
  return h * (1.0 / h(2, 2));
}

double ViewGeometry::viewDepth(cv::Point2d plane_mm, double depth_mm) const {
  const cv::Matx33d& r = camera_from_scene_;
  return r(2, 0) * (plane_mm.x - pose_.x_mm) + r(2, 1) * (plane_mm.y - pose_.y_mm) +
         r(2, 2) * (depth_mm + pose_.distance_mm);
}

cv::Matx33d frameFromScene(const CameraSpec& camera, const Pose& pose) {
  return ViewGeometry(camera, pose).frameFromPlane(0.0);
}

cv::Matx33d frameFromPlane(const CameraSpec& camera, const Pose& pose, double depth_mm) {
  return ViewGeometry(camera, pose).frameFromPlane(depth_mm);
}

cv::Matx33d frameBFromFrameA(const cv::Matx33d& frameA_from_scene,
                             const cv::Matx33d& frameB_from_scene) {
  const cv::Matx33d h = frameB_from_scene * frameA_from_scene.inv();
  return h * (1.0 / h(2, 2));
}

}  // namespace shelfsim
