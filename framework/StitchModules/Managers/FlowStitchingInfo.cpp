/*
 * Writes the first nine homography values of an engine result as compact JSON text, or gives
 * nothing when they are too few or not finite.
 */
#include "StitchModules/Managers/FlowStitchingInfo.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace vantelle {

std::optional<std::string> flowStitchingInfo(const lindqor::NSStitchOutput& output) {
  const auto homography = output.homography();
  if (homography.size() < 9) return std::nullopt;
  const auto first = homography.first(9);
  // JSON has no notation for NaN or infinity and the library would write null for them, so one
  // such value drops the whole text.
  if (!std::all_of(first.begin(), first.end(), [](float v) { return std::isfinite(v); })) return std::nullopt;
  const nlohmann::json info = {{"stitchingInfoVersion", 3},
                               {"info", {{"homography", std::vector<float>(first.begin(), first.end())}}}};
  return info.dump();
}

}  // namespace vantelle
