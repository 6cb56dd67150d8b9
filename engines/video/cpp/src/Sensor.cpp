#include "Sensor.h"

#include <algorithm>
#include <cmath>

namespace Retail {
namespace {

constexpr std::size_t kRotationValues = 9;
constexpr std::size_t kGravityValues = 3;

// Rounding can carry a unit component just past 1; its arcsine would be NaN, and a NaN angle
// passes every tilt comparison.
float asinClamped(float x) { return std::asin(std::clamp(x, -1.0f, 1.0f)); }
double asinClamped(double x) { return std::asin(std::clamp(x, -1.0, 1.0)); }

}  // namespace

Sensor::Sensor(const StitchConfig& config) : mConfig(config) {}

bool Sensor::update(std::span<const float> values) {
  const std::size_t expected = mConfig.withGyroscope ? kRotationValues : kGravityValues;
  if (values.size() != expected ||
      !std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) {
    return false;
  }
  const float* m = values.data();
  if (mConfig.withGyroscope) {
    const float y = std::atan2(m[5], m[2]);
    const float p = -asinClamped(m[8]);
    const float r = std::atan2(m[6], m[7]);
    const std::lock_guard lock(mMutex);
    yaw = y;
    pitch = p;
    roll = r;
    return true;
  }
  const float squares = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
  const float n = 1.0f / std::sqrt(squares);
  if (!(squares > 0) || !std::isfinite(n)) {
    return false;
  }
  const double p = -asinClamped(static_cast<double>(n) * m[2]);
  const double r = std::atan2(static_cast<double>(n) * m[0], static_cast<double>(n) * m[1]);
  const std::lock_guard lock(mMutex);
  yaw = 0;
  pitch = p;
  roll = r;
  return true;
}

void Sensor::get(double out[3]) const {
  const std::lock_guard lock(mMutex);
  out[0] = yaw;
  out[1] = pitch;
  out[2] = roll;
}

}  // namespace Retail
