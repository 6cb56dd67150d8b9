// Measures shared by the benchmarks that run an engine beside OpenCV's cv::Stitcher.
#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/stitching.hpp>

namespace bench {

// The middle value of `values` (the upper one for an even count); 0 when empty.
double median(std::vector<double> values);

// Median and largest corner error, in truth pixels, after the one homography that best maps all
// estimated corners onto their true places (so that neither method is charged for its frame).
std::pair<double, double> cornerErrors(const std::vector<std::vector<cv::Point2f>>& estimated,
                                       const std::vector<std::vector<cv::Point2f>>& truth);

// Where a finished cv::Stitcher placed `corners` of each image it kept; `used` receives the
// indexes of those images in the input.
std::vector<std::vector<cv::Point2f>> peerPlacedCorners(const cv::Stitcher& stitcher,
                                                        const std::vector<cv::Point2f>& corners,
                                                        std::vector<int>& used);

}  // namespace bench
