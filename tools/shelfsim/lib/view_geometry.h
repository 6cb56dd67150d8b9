#pragma once
#include <opencv2/core.hpp>

#include "shelfsim/camera.h"

namespace shelfsim {

// One camera at one pose, its rotation worked out once: the homographies of any number of
// planes parallel to the scene plane, the same to the last bit as frameFromPlane gives them.
class ViewGeometry {
 public:
  ViewGeometry(const CameraSpec& camera, const Pose& pose);

  // Millimetres on the plane depth_mm behind the scene plane to frame pixels.
  cv::Matx33d frameFromPlane(double depth_mm) const;
  // How far along the view the point (x, y) of that plane lies, in mm.
  double viewDepth(cv::Point2d plane_mm, double depth_mm) const;

 private:
  cv::Matx33d k_;
  cv::Matx33d camera_from_scene_;
  Pose pose_;
};

}  // namespace shelfsim
