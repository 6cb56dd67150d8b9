// Turning pairwise keyframe homographies (entry i maps keyframe i into keyframe
// i - 1) into chained ones (entry i maps keyframe i into one anchor keyframe).
// Entries are 3 x 3 matrices of 32-bit floats; on failure the list is unchanged.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lindqor {

// Chains the list onto keyframe 0 while every chained product passes
// isValidHomography with an area ratio of 0.05. Returns the number of leading
// keyframes chained; only when that is the list size is the list replaced.
int remapToFirstAnchor(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners);

// Chains the list onto keyframe 0 without validity tests, in groups of
// groupSize entries so that long chains are built from short products.
// corners is accepted for a uniform call with remapToFirstAnchor and not read.
// Returns 0, or -1 when groupSize < 1 or an entry is not a 3 x 3 float matrix.
int remapByGroups(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners,
                  int groupSize);

// Chains the list onto its middle keyframe (index n / 2) without validity tests.
// Returns 0, or -1 when the list is empty, an entry is not a 3 x 3 float matrix
// or a pairwise homography before the middle cannot be inverted.
int remapToMidAnchor(std::vector<cv::Mat>& homographies);

}  // namespace lindqor
