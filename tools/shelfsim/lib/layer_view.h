#pragma once
#include <vector>

#include <opencv2/core.hpp>

#include "shelfsim/camera.h"
#include "shelfsim/scene.h"
#include "view_geometry.h"

namespace shelfsim {

// A convex outline in frame pixels: the part of a rectangle on a plane parallel to the scene
// plane that lies in front of the camera, as the camera sees it.
class Outline {
 public:
  // rect_mm on the plane depth_mm behind the scene plane, seen from `pose`.
  Outline(const CameraSpec& camera, const Pose& pose, const cv::Rect2d& rect_mm, double depth_mm);
  // The same through a view worked out already; `size` is the frame's.
  Outline(const ViewGeometry& view, cv::Size size, const cv::Rect2d& rect_mm, double depth_mm);

  // Signed distance in pixels from `p` to the outline: positive inside.
  double inside(cv::Point2d p) const;
  // Edges as (a, b, c) with a * x + b * y + c the signed distance, positive inside.
  const std::vector<cv::Vec3d>& edges() const { return edges_; }
  // The frame pixels whose centres lie within half a pixel of it (may be empty).
  cv::Rect box() const { return box_; }
  // Whether `p` lies inside it.
  bool covers(cv::Point2d p) const { return inside(p) > 0; }
  // The columns of box() in row y whose pixel centres lie at least `at_least` inside it (give or
  // take rounding: callers that need the exact border test the pixels at the ends).
  cv::Range columns(int y, double at_least) const;

 private:
  std::vector<cv::Vec3d> edges_;
  cv::Rect box_;
};

// A scene's layers as seen from one pose: where each one is in the frame, which one a point
// shows.
class LayerView {
 public:
  LayerView(const std::vector<Layer>& layers, const CameraSpec& camera, const Pose& pose);

  const Outline& outline(int id) const { return outlines_[id]; }
  // The layer's plane millimetres to frame pixels.
  const cv::Matx33d& frameFromPlane(int id) const { return frame_from_plane_[id]; }

  // The nearest layer whose outline holds `p`; kNoLayer for none.
  int layerAt(cv::Point2d p) const;

  // layerAt every pixel centre, CV_32S.
  cv::Mat layerMap() const;

 private:
  const std::vector<Layer>& layers_;
  cv::Size size_;
  std::vector<Outline> outlines_;
  std::vector<cv::Matx33d> frame_from_plane_;
  std::vector<int> seen_;  // ids with a non-empty box, near to far
};

}  // namespace shelfsim
