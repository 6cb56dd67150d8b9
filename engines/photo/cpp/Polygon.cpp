#include "photo/cpp/Polygon.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <utility>

namespace IMS {
namespace {

// Sign of the turn from edge e0-e1 to `v`; 64-bit so that no product of coordinates overflows.
int side(cv::Point e0, cv::Point e1, cv::Point v) {
  const int64_t turn = int64_t{e1.x - e0.x} * (v.y - e1.y) - int64_t{e1.y - e0.y} * (v.x - e1.x);
  return (turn > 0) - (turn < 0);
}

}  // namespace

cv::Point& Polygon::operator[](int index) {
  assert(index >= 0 && index < n);
  return pts[static_cast<size_t>(index)];
}

const cv::Point& Polygon::operator[](int index) const {
  assert(index >= 0 && index < n);
  return pts[static_cast<size_t>(index)];
}

bool Polygon::append(cv::Point p) {
  if (n >= kMaxPoints) return false;
  pts[static_cast<size_t>(n++)] = p;
  return true;
}

cv::Point Polygon::getCenter() const {
  if (n == 0) return {0, 0};
  int64_t sx = 0;
  int64_t sy = 0;
  for (int i = 0; i < n; ++i) {
    sx += pts[i].x;
    sy += pts[i].y;
  }
  return {static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

float Polygon::area() const { return computeArea(pts.data(), n); }

void Polygon::pointsOrdered() {
  const cv::Point c = getCenter();
  std::array<float, kMaxPoints> angle{};
  for (int i = 0; i < n; ++i) {
    angle[i] = std::atan2(static_cast<float>(pts[i].y - c.y), static_cast<float>(pts[i].x - c.x));
  }
  // Insertion sort: there are at most five vertices.
  for (int i = 1; i < n; ++i) {
    for (int j = i; j > 0 && angle[j] < angle[j - 1]; --j) {
      std::swap(angle[j], angle[j - 1]);
      std::swap(pts[j], pts[j - 1]);
    }
  }
}

bool Polygon::pointIsInPolygon(cv::Point p) const { return pointInPolygon(p, pts.data(), n); }

float distPoint(cv::Point2f a, cv::Point2f b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

float distPoint(cv::Point a, cv::Point b) {
  const int64_t dx = a.x - b.x;
  const int64_t dy = a.y - b.y;
  return std::sqrt(static_cast<float>(dx * dx + dy * dy));
}

bool segementIntersection(cv::Point2f p0, cv::Point2f p1, cv::Point2f p2, cv::Point2f p3, cv::Point2f& out) {
  const cv::Point2f d = p1 - p0;
  const cv::Point2f e = p3 - p2;
  const float den = d.x * e.y - e.x * d.y;
  if (den == 0) return false;
  const cv::Point2f f = p0 - p2;
  const float sn = d.x * f.y - d.y * f.x;
  const float tn = e.x * f.y - e.y * f.x;
  const bool pos = den > 0;
  if ((sn < 0) == pos || (tn < 0) == pos || (sn > den) == pos || (tn > den) == pos) return false;
  out = p0 + (tn / den) * d;
  return true;
}

bool segementIntersection(cv::Point p0, cv::Point p1, cv::Point p2, cv::Point p3, cv::Point& out) {
  cv::Point2f hit;
  if (!segementIntersection(cv::Point2f(p0), cv::Point2f(p1), cv::Point2f(p2), cv::Point2f(p3), hit)) return false;
  out = {static_cast<int>(hit.x), static_cast<int>(hit.y)};
  return true;
}

bool pointInPolygon(cv::Point2f p, const cv::Point2f* poly, int n) {
  bool inside = false;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    if ((poly[i].y >= p.y) != (poly[j].y >= p.y)) {
      const float x = poly[i].x + (p.y - poly[i].y) * (poly[j].x - poly[i].x) / (poly[j].y - poly[i].y);
      if (p.x <= x) inside = !inside;
    }
  }
  return inside;
}

bool pointInPolygon(cv::Point p, const cv::Point* poly, int n) {
  bool inside = false;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    if ((poly[i].y >= p.y) != (poly[j].y >= p.y)) {
      const int64_t x = poly[i].x + int64_t{p.y - poly[i].y} * (poly[j].x - poly[i].x) / (poly[j].y - poly[i].y);
      if (p.x <= x) inside = !inside;
    }
  }
  return inside;
}

float computeArea(const cv::Point* pts, int n) {
  float sum = 0;
  for (int i = 0; i < n; ++i) {
    const cv::Point a = pts[i];
    const cv::Point b = pts[(i + 1) % n];
    sum += static_cast<float>(int64_t{a.x} * b.y - int64_t{b.x} * a.y);
  }
  return std::fabs(sum) * 0.5f;
}

void intersectPolygon(const cv::Point* a, int na, const cv::Point* b, int nb, Polygon& out) {
  out.n = 0;
  for (int i = 0; i < na; ++i) {
    if (pointInPolygon(a[i], b, nb)) out.append(a[i]);
  }
  for (int i = 0; i < nb; ++i) {
    if (pointInPolygon(b[i], a, na)) out.append(b[i]);
  }
  for (int i = 0; i < na; ++i) {
    for (int j = 0; j < nb; ++j) {
      cv::Point hit;
      if (segementIntersection(a[i], a[(i + 1) % na], b[j], b[(j + 1) % nb], hit)) out.append(hit);
    }
  }
  out.pointsOrdered();
}

void intersectPolygon(const Polygon& a, const Polygon& b, Polygon& out) {
  intersectPolygon(a.pts.data(), a.n, b.pts.data(), b.n, out);
}

void poly_edge_clip(const Polygon& in, cv::Point e0, cv::Point e1, int dir, Polygon& res) {
  res.n = 0;
  if (in.n == 0) return;
  cv::Point q = in[in.n - 1];
  int sq = side(e0, e1, q);
  if (sq + dir != 0) res.append(q);
  for (int i = 0; i < in.n; ++i) {
    const cv::Point r = in[i];
    const int sr = side(e0, e1, r);
    if (sq != 0 && sq == -sr) {
      const int64_t den = int64_t{e1.y - e0.y} * (r.x - q.x) - int64_t{e1.x - e0.x} * (r.y - q.y);
      if (den != 0) {
        const int64_t num = int64_t{e1.y - e0.y} * (e0.x - q.x) - int64_t{e0.y - q.y} * (e1.x - e0.x);
        const float t = static_cast<float>(num) / static_cast<float>(den);
        if (t > 0 && t < 1) {
          res.append({static_cast<int>(q.x + t * (r.x - q.x)), static_cast<int>(q.y + t * (r.y - q.y))});
        }
      }
    }
    // The last vertex is the one the walk started from, already appended above.
    if (i == in.n - 1) break;
    if (sr + dir != 0) res.append(r);
    q = r;
    sq = sr;
  }
}

void intersectPolygonSHPC(const Polygon& subject, const Polygon& clip, Polygon& out) {
  if (subject.n == 0 || clip.n < 3) {
    out.n = 0;
    return;
  }
  const int dir = side(clip[0], clip[1], clip[2]);
  Polygon a;
  poly_edge_clip(subject, clip[clip.n - 1], clip[0], dir, a);
  for (int i = 0; i + 1 < clip.n && a.n > 0; ++i) {
    Polygon b;
    poly_edge_clip(a, clip[i], clip[i + 1], dir, b);
    a = b;
  }
  out = a;
}

void intersectPolygonSHPC(const Polygon* subject, const Polygon* clip, Polygon* out) {
  intersectPolygonSHPC(*subject, *clip, *out);
}

}  // namespace IMS
