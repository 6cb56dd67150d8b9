#include "Camera.h"

#include <cmath>
#include <cstdint>

#include "Utils.h"

namespace Retail {
namespace {

double focalOf(int w, int h) {
  return std::sqrt(static_cast<double>(static_cast<std::int64_t>(w) * h));
}

}  // namespace

Camera::Camera(const StitchConfig& config) : Camera(config.width, config.height) {}

Camera::Camera(int w, int h) { init(w * 0.5, h * 0.5, focalOf(w, h)); }

void Camera::init(double cx_, double cy_, double focal_) {
  cx = cx_;
  cy = cy_;
  focal = focal_;
  intrinsics = cv::Matx33d(focal, 0, cx, 0, focal, cy, 0, 0, 1);
  inverseIntrinsics = cv::Matx33d(1 / focal, 0, -cx / focal, 0, 1 / focal, -cy / focal, 0, 0, 1);
}

cv::Point2d Camera::getCenter() const {
  return {static_cast<double>(static_cast<int>(cx)), static_cast<double>(static_cast<int>(cy))};
}

cv::Point2d Camera::getCenter(const cv::Matx33d& plane_from_image) const {
  const cv::Point center = Utils::projectPoint(getCenter(), plane_from_image);
  return {static_cast<double>(center.x), static_cast<double>(center.y)};
}

std::array<cv::Point, 4> Camera::getCorners() const {
  const int w = static_cast<int>(2 * cx);
  const int h = static_cast<int>(2 * cy);
  return {cv::Point(0, 0), cv::Point(w, 0), cv::Point(w, h), cv::Point(0, h)};
}

std::array<cv::Point, 4> Camera::getCorners(const cv::Matx33d& plane_from_image) const {
  std::array<cv::Point, 4> corners = getCorners();
  for (cv::Point& corner : corners) {
    corner = Utils::projectPoint(cv::Point2d(corner), plane_from_image);
  }
  return corners;
}

nlohmann::json Camera::toJson() const { return {{"cx", cx}, {"cy", cy}, {"focal", focal}}; }

}  // namespace Retail
