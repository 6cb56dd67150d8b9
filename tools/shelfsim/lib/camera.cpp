#include "shelfsim/camera.h"

#include <cmath>
#include <string>

#include "shelfsim/attitude.h"
#include "shelfsim/error.h"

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

cv::Matx33d frameFromScene(const CameraSpec& camera, const Pose& pose) {
  // A scene point (x, y, 0) seen from the centre C = (x_mm, y_mm, -distance_mm):
  // camera_point = R * (x * e1 + y * e2 - C).
  const cv::Matx33d r = cameraFromScene(pose);
  const cv::Vec3d c(pose.x_mm, pose.y_mm, -pose.distance_mm);
  const cv::Vec3d t = -(r * c);
  const cv::Matx33d plane(r(0, 0), r(0, 1), t[0],
                          r(1, 0), r(1, 1), t[1],
                          r(2, 0), r(2, 1), t[2]);
  const cv::Matx33d h = cameraMatrix(camera) * plane;
  return h * (1.0 / h(2, 2));
}

cv::Matx33d frameFromPlane(const CameraSpec& camera, const Pose& pose, double depth_mm) {
  // A point (x, y) on the plane depth_mm behind the scene plane sits, relative to the camera,
  // where the scene point (x, y) would if the camera stood depth_mm further back.
  Pose back = pose;
  back.distance_mm += depth_mm;
  return frameFromScene(camera, back);
}

cv::Matx33d frameBFromFrameA(const cv::Matx33d& frameA_from_scene,
                             const cv::Matx33d& frameB_from_scene) {
  const cv::Matx33d h = frameB_from_scene * frameA_from_scene.inv();
  return h * (1.0 / h(2, 2));
}

}  // namespace shelfsim
