#pragma once
#include <opencv2/core.hpp>

namespace shelfsim {

// The simulated phone camera: an upright portrait pinhole with square pixels.
struct CameraSpec {
  int width = 720;        // upright frame width in pixels (even, as NV12 needs)
  int height = 1280;      // upright frame height in pixels (even)
  double fps = 30.0;      // frames per second
  double focal_px = 0.0;  // focal length in pixels; 0 means sqrt(width * height)
};

// Where the camera is and how it is turned. The scene plane has x to the right along the
// shelf and y downwards, in millimetres; all angles are zero for an upright phone facing it.
struct Pose {
  double x_mm = 0.0;         // camera centre along the shelf
  double y_mm = 0.0;         // camera centre height on the shelf (downwards)
  double distance_mm = 0.0;  // camera centre in front of the shelf plane
  double yaw = 0.0;          // radians about the vertical; positive looks left
  double pitch = 0.0;        // radians of tilt; positive looks up
  double roll = 0.0;         // radians about the viewing axis; positive turns the phone
                             // counter-clockwise as its user sees the screen
};

// Throws Error unless the sizes are positive and even, fps positive and focal not negative.
void validate(const CameraSpec& camera);

// The focal length in pixels, with the default applied.
double focalLength(const CameraSpec& camera);

// [[f, 0, width/2], [0, f, height/2], [0, 0, 1]].
cv::Matx33d cameraMatrix(const CameraSpec& camera);

// Rotation taking scene axes (x right, y down, z into the shelf) to OpenCV camera axes
// (x right, y down, z along the view).
cv::Matx33d cameraFromScene(const Pose& pose);

// Homography taking scene millimetres (x, y, 1) to frame pixels (pixel centres at integers).
cv::Matx33d frameFromScene(const CameraSpec& camera, const Pose& pose);

// Homography taking millimetres (x, y, 1) on the plane depth_mm behind the scene plane
// (parallel to it; scene x and y keep their meaning there) to frame pixels. Depth 0 gives
// frameFromScene exactly.
cv::Matx33d frameFromPlane(const CameraSpec& camera, const Pose& pose, double depth_mm);

// Homography taking frame A's pixels to frame B's, normalised to a unit corner element.
cv::Matx33d frameBFromFrameA(const cv::Matx33d& frameA_from_scene,
                             const cv::Matx33d& frameB_from_scene);

}  // namespace shelfsim
