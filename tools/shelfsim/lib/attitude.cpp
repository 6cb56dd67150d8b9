#include "shelfsim/attitude.h"

#include <cmath>

namespace shelfsim {
namespace {

cv::Matx33d aboutX(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {1, 0, 0, 0, c, -s, 0, s, c};
}

cv::Matx33d aboutY(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {c, 0, s, 0, 1, 0, -s, 0, c};
}

cv::Matx33d aboutZ(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {c, -s, 0, s, c, 0, 0, 0, 1};
}

}  // namespace

cv::Matx33d attitudeFromPose(const Pose& pose) {
  // Upright and facing the shelf: device x along the shelf, y up, z towards the user.
  const cv::Matx33d upright(0, 0, 1,
                            1, 0, 0,
                            0, 1, 0);
  return upright * aboutY(pose.yaw) * aboutX(pose.pitch) * aboutZ(pose.roll);
}

cv::Matx33d referenceFromScene() {
  return {0, 0, -1,
          1, 0, 0,
          0, -1, 0};
}

cv::Matx33d cameraFromDevice() {
  // The back camera looks out of the back (-z); image rows run down the portrait screen (-y).
  return {1, 0, 0,
          0, -1, 0,
          0, 0, -1};
}

}  // namespace shelfsim
