#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "Utils/HexColor.h"

namespace vantelle {

// The pixels of an image of `imageSize` that the rectangle `cropRect` of a view of `viewSize` shows
// when the image fills the view aspect-filled and centred, intersected with the image and rounded
// outward to whole pixels; none when that is empty or the sizes are not positive and finite.
std::optional<cv::Rect> cropRegion(cv::Size imageSize, const cv::Rect2d& cropRect, const cv::Size2d& viewSize);

// A copy of the part of `image` that cropRegion names; none when it names nothing.
std::optional<cv::Mat> cropped(const cv::Mat& image, const cv::Rect2d& cropRect, const cv::Size2d& viewSize);

// `image` redrawn at `size` (area averaging when shrinking, bilinear when growing); an empty image
// when either is empty.
cv::Mat resized(const cv::Mat& image, cv::Size size);

// A 1 x 1 BGRA image of `color`.
cv::Mat imageWithColor(const RgbColor& color);

}  // namespace vantelle
