#pragma once

#include <memory>
#include <optional>
#include <string>

#include "StitchModules/Managers/StitchFlowContext.h"
#include "flow/bridge/NSStitchOutput.h"

namespace vantelle::test {

// An engine result with one keyframe and the given panorama path.
inline StitchResult makeStitchOutput(std::optional<std::string> panoramaPath = "/cap/panorama.jpg") {
  const float homography[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return std::make_shared<const lindqor::NSStitchOutput>(1, homography, std::move(panoramaPath), 640, 480, 1.0f, 640,
                                                         480, 0, nullptr);
}

}  // namespace vantelle::test
