#pragma once

#include <array>

#include <opencv2/core/types.hpp>

namespace IMS {

// A polygon of at most five integer vertices: the most that clipping a quadrilateral by a
// rectangle keeps in the hint-box overlap. Appends beyond five are dropped.
struct Polygon {
  static constexpr int kMaxPoints = 5;

  std::array<cv::Point, kMaxPoints> pts{};  // vertices; only the first `n` are used
  int n = 0;                                // number of vertices used

  // Vertex `index`; requires 0 <= index < n.
  cv::Point& operator[](int index);
  const cv::Point& operator[](int index) const;

  // Appends `p` when there is room; returns whether it was appended.
  bool append(cv::Point p);

  // Integer mean of the vertices (sums divided by n, truncated); (0, 0) for an empty polygon.
  cv::Point getCenter() const;

  // Unsigned area by the shoelace formula.
  float area() const;

  // Sorts the vertices by ascending angle around getCenter(); equal angles keep no defined order.
  void pointsOrdered();

  // Whether `p` lies inside by the even-odd rule.
  bool pointIsInPolygon(cv::Point p) const;
};

// Euclidean distance.
float distPoint(cv::Point2f a, cv::Point2f b);
// Euclidean distance, the coordinate differences squared in integers.
float distPoint(cv::Point a, cv::Point b);

// Intersection of segment p0-p1 with segment p2-p3 into `out`; touching endpoints intersect,
// parallel segments never do. Returns whether they intersect.
bool segementIntersection(cv::Point2f p0, cv::Point2f p1, cv::Point2f p2, cv::Point2f p3, cv::Point2f& out);
// The same on integer points: computed in floats, `out` truncated toward zero.
bool segementIntersection(cv::Point p0, cv::Point p1, cv::Point p2, cv::Point p3, cv::Point& out);

// Whether `p` lies inside the `n`-vertex polygon `poly` by the even-odd rule (edge crossings left of p).
bool pointInPolygon(cv::Point2f p, const cv::Point2f* poly, int n);
// The same on integer points, the crossing abscissa truncated toward zero.
bool pointInPolygon(cv::Point p, const cv::Point* poly, int n);

// Unsigned shoelace area of the `n`-vertex polygon `pts`; the terms are summed in single precision.
float computeArea(const cv::Point* pts, int n);

// Intersection of two convex polygons as the vertices of each inside the other plus the edge
// crossings (at most five), ordered by angle.
void intersectPolygon(const cv::Point* a, int na, const cv::Point* b, int nb, Polygon& out);
void intersectPolygon(const Polygon& a, const Polygon& b, Polygon& out);

// One Sutherland-Hodgman step: the part of `in` on the `dir` side of the line e0-e1 (points on the
// line kept) into `res`.
void poly_edge_clip(const Polygon& in, cv::Point e0, cv::Point e1, int dir, Polygon& res);

// `subject` clipped by the convex polygon `clip` (Sutherland-Hodgman, integer vertices, at most five
// kept). Empty when the subject is empty or the clip has fewer than three vertices.
void intersectPolygonSHPC(const Polygon& subject, const Polygon& clip, Polygon& out);
void intersectPolygonSHPC(const Polygon* subject, const Polygon* clip, Polygon* out);

}  // namespace IMS
