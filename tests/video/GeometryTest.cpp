#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "video/cpp/src/Camera.h"
#include "video/cpp/src/ConvexPolygon.h"
#include "video/cpp/src/Utils.h"

namespace Retail {
namespace {

using Polygon = std::vector<cv::Point>;

Pose makePose(double yaw, double pitch, double roll, double x, double y, double z) {
  Pose pose;
  pose.mData = {yaw, pitch, roll, x, y, z};
  return pose;
}

// H scaled so that its last element is 1.
cv::Matx33d normalised(const cv::Matx33d& H) { return H * (1.0 / H(2, 2)); }

TEST(Camera, WorkingAndThumbnailCameras) {
  StitchConfig config;
  config.width = 180;
  config.height = 320;
  const Camera working(config);
  EXPECT_EQ(working.focal, 240);
  EXPECT_EQ(working.cx, 90);
  EXPECT_EQ(working.cy, 160);
  const Camera half(90, 160);
  EXPECT_EQ(half.focal, 120);
  EXPECT_EQ(half.cx, 45);
  EXPECT_EQ(half.cy, 80);
  EXPECT_LT(cv::norm(working.intrinsics * working.inverseIntrinsics - cv::Matx33d::eye()), 1e-15);

  const Camera odd(91, 161);  // centre truncated to whole pixels
  EXPECT_EQ(odd.getCenter(), cv::Point2d(45, 80));
  EXPECT_EQ(odd.getCorners()[2], cv::Point(91, 161));
}

TEST(Utils, RotationIsOrthonormal) {
  EXPECT_EQ(Utils::eulerAnglesToRotationMatrix(0, 0, 0), cv::Matx33d::eye());
  const cv::Matx33d R = Utils::eulerAnglesToRotationMatrix(0.3, -0.2, 0.1);
  EXPECT_LT(cv::norm(R * R.t() - cv::Matx33d::eye()), 1e-12);
  EXPECT_NEAR(cv::determinant(R), 1, 1e-12);
}

TEST(Utils, RelativeHomographyChainsAbsoluteOnes) {
  const Camera camera(180, 320);
  const Pose plane;
  const Pose pose1 = makePose(0.02, 0.1, -0.03, 0.2, -0.1, 0.05);
  const Pose pose2 = makePose(-0.01, 0.05, 0.02, -0.1, 0.3, -0.04);
  const cv::Matx33d image2_from_image1 = Utils::findRelativeHomography(pose1, pose2, camera, plane);
  const cv::Matx33d chained = Utils::findAbsoluteHomography(pose2, camera, plane).inv() *
                              Utils::findAbsoluteHomography(pose1, camera, plane);
  EXPECT_LT(cv::norm(normalised(image2_from_image1) - normalised(chained)), 1e-9);
  EXPECT_LT(cv::norm(normalised(Utils::findRelativeHomography(pose1, pose1, camera, plane)) -
                     cv::Matx33d::eye()),
            1e-12);
}

TEST(Utils, AbsoluteHomographyShiftsInFocalLengthsAndScalesByDistance) {
  const Camera camera(180, 320);
  const Pose plane;
  const cv::Matx33d shifted = Utils::findAbsoluteHomography(makePose(0, 0, 0, 0.5, 0, 0), camera, plane);
  EXPECT_EQ(Utils::projectPoint({90, 160}, shifted), cv::Point(90 + 120, 160));
  const cv::Matx33d closer = Utils::findAbsoluteHomography(makePose(0, 0, 0, 0, 0, 0.5), camera, plane);
  EXPECT_EQ(camera.getCorners(closer)[2], cv::Point(135, 240));  // footprint halved about the centre
}

TEST(Utils, ProjectPointRoundsHalvesAwayFromZeroAndClamps) {
  const cv::Matx33d shift(1, 0, 0.5, 0, 1, -0.5, 0, 0, 1);
  EXPECT_EQ(Utils::projectPoint({1, 1}, shift), cv::Point(2, 1));
  EXPECT_EQ(Utils::projectPoint({-2, -2}, shift), cv::Point(-2, -3));
  const cv::Matx33d horizon(1, 0, 0, 0, 1, 0, 1, 0, 0);  // w = x
  EXPECT_EQ(Utils::projectPoint({0, 5}, horizon), cv::Point(Utils::kMaxCoordinate, Utils::kMaxCoordinate));
  EXPECT_EQ(Utils::projectPoint({-1e-300, -5}, horizon).y, Utils::kMaxCoordinate);
  const cv::Matx33d huge(1e12, 0, 0, 0, -1e12, 0, 0, 0, 1);
  EXPECT_EQ(Utils::projectPoint({1, 1}, huge), cv::Point(Utils::kMaxCoordinate, -Utils::kMaxCoordinate));
}

TEST(Utils, ValidHomographies) {
  const Camera camera(180, 320);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(Utils::isValidHomography(cv::Matx33d::eye(), camera));
  EXPECT_TRUE(Utils::isValidHomography(
      Utils::findAbsoluteHomography(makePose(0.1, 0.2, 0.1, 0.3, 0.1, 0.1), camera, Pose{}), camera));
  // Mirror image: top-left right of top-right.
  EXPECT_FALSE(Utils::isValidHomography(cv::Matx33d(-1, 0, 180, 0, 1, 0, 0, 0, 1), camera));
  // Upside down.
  EXPECT_FALSE(Utils::isValidHomography(cv::Matx33d(1, 0, 0, 0, -1, 320, 0, 0, 1), camera));
  // A sliver along the diagonal fills far less than a tenth of its bounding box.
  EXPECT_FALSE(Utils::isValidHomography(cv::Matx33d(1, 0.5, 0, 1.7, 0.86, 0, 0, 0, 1), camera));
  // Corners behind the camera fold the quadrilateral.
  EXPECT_FALSE(Utils::isValidHomography(cv::Matx33d(1, 0, 0, 0, 1, 0, -0.01, 0, 1), camera));
  EXPECT_FALSE(Utils::isValidHomography(cv::Matx33d(1, 0, nan, 0, 1, 0, 0, 0, 1), camera));
  EXPECT_FALSE(Utils::isValidHomography(cv::Matx33d(1, 0, 0, 0, 1, 0, 0, 0, INFINITY), camera));
  EXPECT_FALSE(Utils::isValidHomography(cv::Matx33d::zeros(), camera));
}

struct IoUCase {
  const char* name;
  Polygon a;
  Polygon b;
  double iou;
};

constexpr int kFar = Utils::kMaxCoordinate;

TEST(Utils, CalcIoU) {
  const IoUCase cases[] = {
      {"Same", {{0, 0}, {180, 0}, {180, 320}, {0, 320}}, {{0, 0}, {180, 0}, {180, 320}, {0, 320}}, 1},
      {"Disjoint", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{20, 0}, {30, 0}, {30, 10}, {20, 10}}, 0},
      {"Touching", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{10, 0}, {20, 0}, {20, 10}, {10, 10}}, 0},
      {"Nested", {{0, 0}, {40, 0}, {40, 40}, {0, 40}}, {{10, 10}, {30, 10}, {30, 30}, {10, 30}}, 0.25},
      {"HalfShifted", {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {{10, 0}, {30, 0}, {30, 10}, {10, 10}}, 1.0 / 3},
      {"OppositeOrientation", {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {{0, 10}, {20, 10}, {20, 0}, {0, 0}}, 1},
      {"Triangle", {{0, 0}, {10, 0}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0.5},
      {"NonConvex", {{0, 0}, {10, 0}, {2, 2}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0},
      {"SelfCrossing", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0},
      {"Flat", {{0, 0}, {10, 0}, {20, 0}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0},
      {"Empty", {}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0},
      {"HugeCoordinates", {{-kFar, -kFar}, {kFar, -kFar}, {kFar, kFar}, {-kFar, kFar}},
              {{0, -kFar}, {kFar, -kFar}, {kFar, kFar}, {0, kFar}}, 0.5}
  };
  for (const IoUCase& c : cases) {
    EXPECT_NEAR(Utils::calcIoU(c.a, c.b), c.iou, 1e-12) << c.name;
    EXPECT_NEAR(Utils::calcIoU(c.b, c.a), c.iou, 1e-12) << c.name;
  }
}

TEST(ConvexPolygon, IntersectionKeepsOnlyDistinctVertices) {
  const std::vector<cv::Point2d> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<cv::Point2d> shifted{{5, 0}, {15, 0}, {15, 10}, {5, 10}};
  const auto overlap = intersectConvexPolygons(square, shifted);
  EXPECT_EQ(overlap.size(), 4u);
  EXPECT_DOUBLE_EQ(polygonArea(overlap), 50);
  EXPECT_EQ(intersectConvexPolygons(square, square).size(), 4u);
}

}  // namespace
}  // namespace Retail
