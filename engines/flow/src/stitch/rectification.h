// Straightening of the panorama outline: one perspective correction, folded
// into every homography, that maps the narrowest band enclosing the keyframes'
// outer edges onto an axis-aligned one. Hs holds one 3 x 3 matrix of 32-bit
// floats per keyframe (pano_from_kf); corners are the four keyframe corners
// (0, 0), (w, 0), (w, h), (0, h). On failure Hs is unchanged.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lindqor {

// Makes the canvas's left and right outline vertical. Returns 0 when the
// correction was applied or fewer than two keyframes are given (no change),
// -1 when the input is unusable or no enclosing band is found.
int rectifyHorizontally(std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners);

// Makes the canvas's top and bottom outline horizontal. Returns 0 when the
// correction was applied, -1 when fewer than two keyframes are given, the input
// is unusable or no enclosing band is found.
int rectifyVertically(std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners);

}  // namespace lindqor
