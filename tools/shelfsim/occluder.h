#pragma once
#include <cstdint>

#include <opencv2/core.hpp>

#include "shelfsim/camera.h"
#include "shelfsim/path.h"

namespace shelfsim {

// When something happens during a recording: from from_s to to_s seconds.
struct Crossing {
  double from_s = 0.0;
  double to_s = 0.0;  // not after from_s: never

  bool empty() const { return !(to_s > from_s); }
};

// A person passing close to the camera: a flat silhouette (head over shoulders and body) in
// clothes with a pattern, in a plane parallel to the shelf, crossing at constant speed. Its
// pixels follow that plane, not the shelf: it has features of its own that move together, but
// not with the shelf's homography.
struct Occluder {
  double depth_mm = 0.0;      // in front of the shelf plane, towards the camera
  double width_mm = 0.0;      // across the shoulders
  double height_mm = 0.0;     // from the top of the head down
  double top_mm = 0.0;        // scene y of the top of the head (y downwards)
  double x_from_mm = 0.0;     // scene x of its centre line when the crossing starts
  double x_to_mm = 0.0;       // ... and when it ends
  Crossing crossing;          // outside it, nobody is there
  std::uint64_t seed = 0;     // the clothes' pattern
};

// A passer-by halfway between the camera and the shelf who crosses the whole view from right
// to left during `crossing`, seen from `path`: out of view at both ends, shoulders a third of
// the view wide, the head in the upper third of the view, the body below the view's bottom.
// Throws Error for an empty crossing.
Occluder passerBy(const CameraPath& path, const CameraSpec& camera, Crossing crossing,
                  std::uint64_t seed);

// An occluder painted once, drawn into any view at any time.
class OccluderView {
 public:
  // Paints its texture at `texels_per_mm`. Throws Error for a size or depth that is not positive.
  OccluderView(const Occluder& occluder, double texels_per_mm);

  const Occluder& occluder() const { return occluder_; }

  // Whether it is there at time t: during its crossing only.
  bool present(double t_s) const;

  // Its plane's mm (scene axes, origin at the scene's) to frame pixels, from a camera at `pose`.
  cv::Matx33d frameFromOccluder(const CameraSpec& camera, const Pose& pose) const;

  // Draws it over `frame` (BGR) as seen at time t from `pose`, with soft edges.
  void draw(cv::Mat& frame, const CameraSpec& camera, const Pose& pose, double t_s) const;

  // 255 wherever it covers any part of a pixel, else 0.
  cv::Mat mask(const CameraSpec& camera, const Pose& pose, double t_s) const;

 private:
  // Frame pixels from the texture's, at time t.
  cv::Matx33d frameFromTexture(const CameraSpec& camera, const Pose& pose, double t_s) const;
  // Its alpha (0..1, float) in a view of `size`.
  cv::Mat alpha(const cv::Matx33d& frame_from_texture, cv::Size size) const;

  Occluder occluder_;
  double texels_per_mm_;
  cv::Mat texture_;  // BGR clothes and face
  cv::Mat shape_;    // float 0..1: the silhouette
};

}  // namespace shelfsim
