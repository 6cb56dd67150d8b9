#pragma once

#include <opencv2/core.hpp>

namespace flowtest {

// A deterministic textured scene (boxes, discs and lines of many colours on a
// noisy ground): rich in corners and blobs without periodic patterns.
cv::Mat syntheticScene(cv::Size size, uint64_t seed);

}  // namespace flowtest
