#pragma once

#include <cstdint>

namespace vantelle {

// The capture modes the entry controller chooses between.
enum class StitchingMode { video, classic, flow };

// The mode a host's `userSelectedStitchingMode` selects: 1 video, 3 flow, every other value (negative
// ones included) the photo series.
constexpr StitchingMode stitchingModeFor(std::int64_t userSelectedStitchingMode) {
  switch (userSelectedStitchingMode) {
    case 1: return StitchingMode::video;
    case 3: return StitchingMode::flow;
    default: return StitchingMode::classic;
  }
}

}  // namespace vantelle
