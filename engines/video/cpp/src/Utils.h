#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include <opencv2/core.hpp>

#include "Camera.h"
#include "Pose.h"

namespace Retail {

// Pose-to-homography and overlap helpers of the video engine.
class Utils {
 public:
  // Largest magnitude of a projected coordinate; keeps pixel arithmetic far from int overflow.
  static constexpr int kMaxCoordinate = (1 << 30) - 1;

  // Rotation from yaw a, pitch b and roll c (radians).
  static cv::Matx33d eulerAnglesToRotationMatrix(double a, double b, double c);

  // Homography plane_from_image of a frame with the given pose.
  static cv::Matx33d findAbsoluteHomography(const Pose& pose, const Camera& camera,
                                            const Pose& planePose);

  // Homography image2_from_image1 between two frames with the given poses.
  static cv::Matx33d findRelativeHomography(const Pose& pose1, const Pose& pose2,
                                            const Camera& camera, const Pose& planePose);

  // True when plane_from_image places the camera's frame as an upright, convex, not too skewed
  // quadrilateral.
  static bool isValidHomography(const cv::Matx33d& plane_from_image, const Camera& camera);

  // p projected by H, rounded half away from zero and clamped to +-kMaxCoordinate.
  static cv::Point projectPoint(const cv::Point2d& p, const cv::Matx33d& H);

  // p mapped by H, not rounded.
  static cv::Point2d mapPoint(const cv::Point2d& p, const cv::Matx33d& H);

  // Intersection over union of two convex polygons; 0 when either is empty, not convex or flat.
  static double calcIoU(std::span<const cv::Point> a, std::span<const cv::Point> b);

  // Makes M the 3 x 3 identity.
  static void setToIdentity(cv::Matx33d& M);

  // The inverse of H; none when H is singular or not finite.
  static std::optional<cv::Matx33d> invert(const cv::Matx33d& H);

  // Writes count bytes to path, replacing the file; true when the file opened and the bytes were
  // written and flushed.
  static bool saveBinaryToFile(const std::string& path, const void* bytes, std::size_t count);
};

}  // namespace Retail
