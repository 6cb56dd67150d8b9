#pragma once

#include <opencv2/core.hpp>

#include "shelfsim/camera.h"
#include "shelfsim/scene.h"

namespace photo_test {

// One shelf for every test: 1.4 m x 0.9 m, fine enough for frames up to 360 x 640.
inline const shelfsim::Scene& shelf() {
  static const shelfsim::Scene scene = shelfsim::Scene::shelf(11, {1400.0, 900.0, 1.5});
  return scene;
}

// A picture of the shelf and the exact homography that made it.
struct Shot {
  cv::Mat image;                  // BGR, 8-bit
  cv::Matx33d frame_from_scene;   // shelf millimetres to image pixels
};

// What a portrait phone camera of `size` pixels sees from `pose`, at the focal length of a
// 360 x 640 frame scaled to `size`.
inline Shot shoot(const shelfsim::Pose& pose, cv::Size size = {360, 640}) {
  const shelfsim::CameraSpec camera{size.width, size.height, 30.0, 480.0 * size.width / 360.0};
  Shot shot;
  shot.frame_from_scene = shelfsim::frameFromScene(camera, pose);
  shot.image = shelf().render(shot.frame_from_scene, size);
  return shot;
}

// A pose `distance_mm` in front of the shelf point (x_mm, y_mm), turned by the angles in degrees.
inline shelfsim::Pose pose(double x_mm, double y_mm, double yaw_deg = 0, double pitch_deg = 0, double roll_deg = 0,
                           double distance_mm = 500) {
  constexpr double kDeg = CV_PI / 180;
  return {x_mm, y_mm, distance_mm, yaw_deg * kDeg, pitch_deg * kDeg, roll_deg * kDeg};
}

// The homography taking b's pixels to a's.
inline cv::Matx33d aFromB(const Shot& a, const Shot& b) { return a.frame_from_scene * b.frame_from_scene.inv(); }

}  // namespace photo_test
