#include "quality/ImageQualityEvaluator/Object.h"

#include <algorithm>

namespace ImageQuality {
namespace {

struct Corners {
  float left, top, right, bottom;
};

// Corners as centre -/+ half size, computed in double precision and rounded to single.
Corners cornersOf(const Object& o) {
  const double x = o.x, y = o.y, halfW = o.w / 2.0, halfH = o.h / 2.0;
  return {static_cast<float>(x - halfW), static_cast<float>(y - halfH), static_cast<float>(x + halfW),
          static_cast<float>(y + halfH)};
}

// The intersection's area; 0 unless it has a positive width and height.
float intersection(const Object& a, const Object& b) {
  const Corners p = cornersOf(a);
  const Corners q = cornersOf(b);
  const float left = std::max(p.left, q.left);
  const float top = std::max(p.top, q.top);
  const float right = std::min(p.right, q.right);
  const float bottom = std::min(p.bottom, q.bottom);
  if (!(left < right && top < bottom)) return 0.0f;
  return (right - left) * (bottom - top);
}

}  // namespace

float Object::calcIoU(const Object& other) const {
  const float inter = intersection(*this, other);
  return inter > 0.0f ? inter / (w * h + other.w * other.h - inter) : 0.0f;
}

float Object::calcIoF(const Object& other) const {
  const float inter = intersection(*this, other);
  return inter > 0.0f ? inter / std::min(w * h, other.w * other.h) : 0.0f;
}

}  // namespace ImageQuality
