#include "Object.h"

#include <algorithm>

namespace Retail {

float Object::calcIoU(const Object& other) const {
  // Corners as centre -/+ half size, computed in double precision and rounded to single.
  const auto left = [](const Object& o) { return static_cast<float>(o.x - o.w / 2.0); };
  const auto right = [](const Object& o) { return static_cast<float>(o.x + o.w / 2.0); };
  const auto top = [](const Object& o) { return static_cast<float>(o.y - o.h / 2.0); };
  const auto bottom = [](const Object& o) { return static_cast<float>(o.y + o.h / 2.0); };
  const float l = std::max(left(*this), left(other));
  const float r = std::min(right(*this), right(other));
  const float t = std::max(top(*this), top(other));
  const float b = std::min(bottom(*this), bottom(other));
  if (!(l < r && t < b)) {
    return 0.0f;
  }
  const float inter = (r - l) * (b - t);
  return inter / (w * h + other.w * other.h - inter);
}

}  // namespace Retail
