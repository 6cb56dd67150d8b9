#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace IMS {

// Which corners to keep: as cv::goodFeaturesToTrack's parameters of the same names.
struct CornerRule {
  int max_corners = 0;        // the strongest this many; none or fewer than one: all
  double quality_level = 0;   // a corner's measure must exceed this share of the strongest one's
  double min_distance = 0;    // a corner lies at least this far from every stronger one kept
};

// The corners cv::goodFeaturesToTrack (OpenCV 4.6, minimum-eigenvalue measure, 3x3 block, 3x3
// Sobel aperture, no Harris) finds in `gray` (8-bit, one channel) under `rule`, where `mask` (empty,
// or 8-bit of gray's size) is non-zero: the same corners in the same order, strongest first, ties
// of equal strength in reverse raster order. Every live frame pays for it: this one holds three
// rows of block sums where OpenCV's builds frame-sized images of the gradients' products, the
// thresholded and the dilated measure, and it passes over the pixels below the threshold four at
// a time: 0.6 to 0.8 ms where cv::goodFeaturesToTrack took 1.0 to 1.2 on a live 180 x 320 frame.
std::vector<cv::Point2f> strongCorners(const cv::Mat& gray, const CornerRule& rule, const cv::Mat& mask = cv::Mat());

}  // namespace IMS
