#pragma once

#include <array>
#include <span>

#include <nlohmann/json.hpp>

namespace Retail {

// Pose of a frame relative to the shelf plane.
struct Pose {
  // yaw, pitch, roll (radians); x, y (shift on the plane in focal lengths); z (relative distance
  // change: the footprint is scaled by 1 - z, so positive z is closer to the shelf).
  std::array<double, 6> mData{};

  std::span<double, 3> r() { return std::span<double, 3>(mData.data(), 3); }
  std::span<const double, 3> r() const { return std::span<const double, 3>(mData.data(), 3); }
  std::span<double, 3> t() { return std::span<double, 3>(mData.data() + 3, 3); }
  std::span<const double, 3> t() const { return std::span<const double, 3>(mData.data() + 3, 3); }

  // Copies all six values into other.
  void copyTo(Pose& other) const { other.mData = mData; }
  // The six values as a JSON array: yaw, pitch, roll, x, y, z.
  nlohmann::json toJson() const { return nlohmann::json(mData); }
};

}  // namespace Retail
