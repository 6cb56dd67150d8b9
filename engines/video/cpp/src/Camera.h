#pragma once

#include <array>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "StitchConfig.h"

namespace Retail {

// Pinhole camera of an image of 2 cx x 2 cy pixels.
class Camera {
 public:
  // Camera of the working image (width x height).
  explicit Camera(const StitchConfig& config);
  // Camera of a w x h image.
  Camera(int w, int h);

  // Stores the centre and focal length and builds both matrices.
  void init(double cx, double cy, double focal);

  // Image centre, truncated to whole pixels.
  cv::Point2d getCenter() const;
  // Image centre, truncated to whole pixels, projected by plane_from_image.
  cv::Point2d getCenter(const cv::Matx33d& plane_from_image) const;
  // Image corners top-left, top-right, bottom-right, bottom-left.
  std::array<cv::Point, 4> getCorners() const;
  // Image corners projected by plane_from_image, in the same order.
  std::array<cv::Point, 4> getCorners(const cv::Matx33d& plane_from_image) const;
  // {"cx", "cy", "focal"}.
  nlohmann::json toJson() const;

  double focal = 0;               // focal length, pixels
  double cx = 0;                  // principal point x
  double cy = 0;                  // principal point y
  cv::Matx33d intrinsics;         // image from normalised coordinates
  cv::Matx33d inverseIntrinsics;  // normalised coordinates from image
};

}  // namespace Retail
