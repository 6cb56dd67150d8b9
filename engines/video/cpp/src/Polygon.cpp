#include "Polygon.h"

#include <algorithm>

#include "ConvexPolygon.h"

namespace Retail {

double Polygon::calcIoF(const Polygon& other) const {
  const std::vector<cv::Point2d> a(points.begin(), points.end());
  const std::vector<cv::Point2d> b(other.points.begin(), other.points.end());
  const double areaA = polygonArea(a);
  const double areaB = polygonArea(b);
  if (!(areaA > 0) || !(areaB > 0)) {
    return 0;
  }
  const double inter = polygonArea(intersectConvexPolygons(a, b));
  return std::max(inter / areaA, inter / areaB);
}

}  // namespace Retail
