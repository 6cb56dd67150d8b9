#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace Retail::test {

// Deterministic grey image of random filled rectangles and discs: plenty of FAST corners.
cv::Mat texturedImage(cv::Size size, std::uint64_t seed, int shapes = 400);

}  // namespace Retail::test
