#pragma once

#include <span>
#include <vector>

#include <opencv2/core.hpp>

namespace Retail {

// Unsigned area of a simple polygon (shoelace formula).
double polygonArea(std::span<const cv::Point2d> polygon);

// True for a polygon of at least three vertices that turns one way, once around.
bool isConvexPolygon(std::span<const cv::Point2d> polygon);

// Intersection of two convex polygons of either orientation, one inside the other included;
// empty when they do not overlap. Vertices follow the orientation of a.
std::vector<cv::Point2d> intersectConvexPolygons(std::span<const cv::Point2d> a,
                                                 std::span<const cv::Point2d> b);

}  // namespace Retail
