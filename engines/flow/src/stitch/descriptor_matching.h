// Each descriptor's nearest two among another keyframe's, by L2 distance.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lindqor {

// For each row of `query`, its two nearest rows of `train` by L2 distance, nearest first (of
// rows at equal distance, the earlier first); one when `train` has one row, none when it is empty.
// The same matches, distances included, as cv::BFMatcher(cv::NORM_L2)::knnMatch with k = 2, which
// it runs itself unless both hold 32-bit float rows of equal width whose values are whole numbers
// from 0 to 255 (as SIFT's are).
std::vector<std::vector<cv::DMatch>> nearestTwo(const cv::Mat& query, const cv::Mat& train);

}  // namespace lindqor
