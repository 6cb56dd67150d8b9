// Whether a keyframe pair's transform is one the images and a hand-held pan can give.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lindqor {

// True when previous_from_current (3 x 3, 32-bit float) is a step a hand-held pan can make
// between two keyframes: the current view maps onto a convex quadrilateral whose area is
// within a factor of 1.5 of the view's, it is stretched by at most 10 % more along one axis
// than along the other at its centre, and its corners' depth changes by at most 15 % against
// its centre's (a turn of about 20 degrees). `corners` are the upright view's corners.
bool isPlausiblePanStep(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& corners);

// True when the matches support previous_from_current over the overlap it gives: the matches
// it carries within 5 px of their partners (its inliers) are at least a quarter of the
// previous keyframe's keypoints in the overlap, and they lie in at least half of the cells of
// an 8 x 8 grid over the view that hold such keypoints. A model that follows something
// moving across the view (a passer-by) explains only its matches, which lie in a few cells.
bool isSupportedByMatches(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& currentPoints,
                          const std::vector<cv::Point2f>& previousPoints,
                          const std::vector<cv::KeyPoint>& previousKeypoints, const std::vector<cv::Point2f>& corners);

}  // namespace lindqor
