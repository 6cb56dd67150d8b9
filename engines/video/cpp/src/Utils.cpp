#include "Utils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include "ConvexPolygon.h"

namespace Retail {
namespace {

cv::Matx33d rotationOf(const Pose& pose, const Pose& planePose) {
  return Utils::eulerAnglesToRotationMatrix(pose.r()[0] - planePose.r()[0], pose.r()[1], pose.r()[2]);
}

int toPixel(double value) {
  // A point with no image (0 / 0) is as far away as one at infinity.
  if (std::isnan(value)) {
    return Utils::kMaxCoordinate;
  }
  const double limit = Utils::kMaxCoordinate;
  return static_cast<int>(std::round(std::clamp(value, -limit, limit)));
}

template <std::size_t N>
std::array<cv::Point2d, N> toDouble(const std::array<cv::Point, N>& points) {
  std::array<cv::Point2d, N> result;
  std::copy(points.begin(), points.end(), result.begin());
  return result;
}

bool isFinite(const cv::Matx33d& H) {
  return std::all_of(std::begin(H.val), std::end(H.val), [](double v) { return std::isfinite(v); });
}

}  // namespace

cv::Matx33d Utils::eulerAnglesToRotationMatrix(double a, double b, double c) {
  const double sa = std::sin(a), ca = std::cos(a);
  const double sb = std::sin(b), cb = std::cos(b);
  const double sc = std::sin(c), cc = std::cos(c);
  return {ca * cc + sa * sb * sc, ca * sc - sa * sb * cc, -sa * cb,
          -sc * cb,               cb * cc,                -sb,
          sa * cc - ca * sb * sc, sa * sc + ca * sb * cc, ca * cb};
}

cv::Matx33d Utils::findAbsoluteHomography(const Pose& pose, const Camera& camera,
                                          const Pose& planePose) {
  const auto t = pose.t();
  const cv::Matx33d shift(1 - t[2], 0, t[0], 0, 1 - t[2], t[1], 0, 0, 1);
  return camera.intrinsics * shift * rotationOf(pose, planePose) * camera.inverseIntrinsics;
}

cv::Matx33d Utils::findRelativeHomography(const Pose& pose1, const Pose& pose2, const Camera& camera,
                                          const Pose& planePose) {
  const auto t1 = pose1.t();
  const auto t2 = pose2.t();
  const cv::Matx33d shift(1 - t1[2], 0, t1[0] - t2[0], 0, 1 - t1[2], t1[1] - t2[1], 0, 0, 1 - t2[2]);
  return camera.intrinsics * rotationOf(pose2, planePose).t() * shift * rotationOf(pose1, planePose) *
         camera.inverseIntrinsics;
}

bool Utils::isValidHomography(const cv::Matx33d& plane_from_image, const Camera& camera) {
  if (!isFinite(plane_from_image)) {
    return false;
  }
  const std::array<cv::Point, 4> corners = camera.getCorners(plane_from_image);
  const std::array<cv::Point2d, 4> polygon = toDouble(corners);
  const double area = polygonArea(polygon);
  if (!isConvexPolygon(polygon) || !(area > 0)) {
    return false;
  }
  std::int64_t minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const cv::Point& corner : corners) {
    minX = std::min<std::int64_t>(minX, corner.x);
    maxX = std::max<std::int64_t>(maxX, corner.x);
    minY = std::min<std::int64_t>(minY, corner.y);
    maxY = std::max<std::int64_t>(maxY, corner.y);
  }
  const std::int64_t boxWidth = maxX - minX + 1;
  const std::int64_t boxHeight = maxY - minY + 1;
  if (boxWidth < 1 || boxHeight < 1 ||
      area < 0.1 * static_cast<double>(boxWidth) * static_cast<double>(boxHeight)) {
    return false;
  }
  const cv::Point& topLeft = corners[0];
  const cv::Point& topRight = corners[1];
  const cv::Point& bottomRight = corners[2];
  const cv::Point& bottomLeft = corners[3];
  return topLeft.x < topRight.x && bottomLeft.x < bottomRight.x && topLeft.y < bottomLeft.y &&
         topRight.y < bottomRight.y;
}

cv::Point Utils::projectPoint(const cv::Point2d& p, const cv::Matx33d& H) {
  const cv::Point2d q = mapPoint(p, H);
  return {toPixel(q.x), toPixel(q.y)};
}

cv::Point2d Utils::mapPoint(const cv::Point2d& p, const cv::Matx33d& H) {
  const double w = H(2, 0) * p.x + H(2, 1) * p.y + H(2, 2);
  return {(H(0, 0) * p.x + H(0, 1) * p.y + H(0, 2)) / w, (H(1, 0) * p.x + H(1, 1) * p.y + H(1, 2)) / w};
}

double Utils::calcIoU(std::span<const cv::Point> a, std::span<const cv::Point> b) {
  if (a.empty() || b.empty()) {
    return 0;
  }
  const std::vector<cv::Point2d> polygonA(a.begin(), a.end());
  const std::vector<cv::Point2d> polygonB(b.begin(), b.end());
  if (!isConvexPolygon(polygonA) || !isConvexPolygon(polygonB)) {
    return 0;
  }
  const double areaA = polygonArea(polygonA);
  const double areaB = polygonArea(polygonB);
  if (!(areaA > 0) || !(areaB > 0)) {
    return 0;
  }
  const double intersection = polygonArea(intersectConvexPolygons(polygonA, polygonB));
  return intersection / (areaA + areaB - intersection);
}

void Utils::setToIdentity(cv::Matx33d& M) { M = cv::Matx33d::eye(); }

std::optional<cv::Matx33d> Utils::invert(const cv::Matx33d& H) {
  if (!isFinite(H)) {
    return std::nullopt;
  }
  cv::Matx33d inverse;
  if (cv::invert(H, inverse, cv::DECOMP_LU) == 0 || !isFinite(inverse)) {
    return std::nullopt;
  }
  return inverse;
}

bool Utils::saveBinaryToFile(const std::string& path, const void* bytes, std::size_t count) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    return false;
  }
  file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
  file.flush();
  return static_cast<bool>(file);
}

}  // namespace Retail
