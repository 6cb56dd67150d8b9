#pragma once
#include <optional>

#include <opencv2/core.hpp>

#include "shelfsim/camera.h"
#include "shelfsim/scene.h"

namespace shelfsim {

// Where the point `pixel_a` of the view from pose_a shows up in the view from pose_b (same
// camera): the point of the layer it shows, carried by that layer's plane. None when it shows
// no layer, lands outside frame b (pixel centres at integers, so inside means within half a
// pixel of them), or a nearer layer hides it there.
std::optional<cv::Point2d> trueMatch(const Scene& scene, const CameraSpec& camera,
                                     const Pose& pose_a, const Pose& pose_b, cv::Point2d pixel_a);

}  // namespace shelfsim
