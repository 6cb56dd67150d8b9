#pragma once

#include <optional>
#include <string>

#include "flow/bridge/NSStitchOutput.h"

namespace vantelle {

// The flow capture's stitching-information text for the host, compact JSON:
// {"stitchingInfoVersion":3,"info":{"homography":[...]}} with the first keyframe's row-major
// pano_from_keyframe homography (the result's first 9 values). None when the result holds fewer than
// 9 values or one of them is not finite.
std::optional<std::string> flowStitchingInfo(const lindqor::NSStitchOutput& output);

}  // namespace vantelle
