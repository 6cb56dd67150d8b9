// Projection of keyframe corners into the panorama plane, shared by the
// validation, canvas, rectification and rendering functions.
#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace lindqor {

// True when H is a 3 x 3 matrix of 32-bit floats, the only form the geometry reads.
bool isFloatHomography(const cv::Mat& H);

// True when the list is non-empty and every entry is a 3 x 3 matrix of 32-bit floats.
bool isFloatHomographyList(const std::vector<cv::Mat>& Hs);

// H x (x, y, 1) in single precision, dehomogenised; empty for a point at
// infinity (|w| < 1e-6). The result may be non-finite when H is.
std::optional<cv::Point2f> projectPoint(const cv::Matx33f& H, cv::Point2f point);

// All four corners projected by H; empty when any of them is at infinity or non-finite.
std::optional<std::vector<cv::Point2f>> projectCorners(const cv::Matx33f& H,
                                                       const std::vector<cv::Point2f>& corners);

// OpenCV's bounding rectangle of float points (x = floor(min x), width =
// floor(max x) - x + 1); empty when there is no point, a point is non-finite,
// or the rectangle (including x + width) leaves the int range.
std::optional<cv::Rect> boundingRectOf(const std::vector<cv::Point2f>& points);

}  // namespace lindqor
