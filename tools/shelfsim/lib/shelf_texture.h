#pragma once
#include <cstdint>

#include <opencv2/core.hpp>

#include "shelfsim/scene.h"

namespace shelfsim {

// Paints the shelf front for a seed, BGR, at the size and resolution that `spec` gives.
cv::Mat paintShelf(std::uint64_t seed, const SceneSpec& spec);

}  // namespace shelfsim
