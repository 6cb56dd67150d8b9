// Plausibility test for a homography between two keyframes.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lindqor {

// True when H (3 x 3, 32-bit float, finite) is invertible, keeps the diagonal
// scales at 0.3 or more, sends no corner to infinity, does not mirror the corner
// polygon and changes its area by no more than the factor 1 / minAreaRatio either
// way. Never fails: degenerate input gives false.
bool isValidHomography(const cv::Mat& H, const std::vector<cv::Point2f>& corners,
                       float minAreaRatio);

}  // namespace lindqor
