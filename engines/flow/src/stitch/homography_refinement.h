// Photometric refinement of a homography between two keyframe images.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace lindqor {

// Refines H, which maps pixels of the image at imagePath0 into the image at
// imagePath1, by enhanced-correlation alignment of the two grey images, and
// replaces it (as 32-bit floats) only when the final correlation exceeds 0.5.
// Unreadable images or a failed alignment leave H unchanged. Returns 0.
int refineHomographyECC(const std::string& imagePath0, const std::string& imagePath1, cv::Mat& H);

}  // namespace lindqor
