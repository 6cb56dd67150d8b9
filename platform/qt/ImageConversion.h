#pragma once

#include <QImage>
#include <opencv2/core.hpp>

namespace platform {

// A copy of `image` for painting: 8-bit BGRA (4 channels, blue first, alpha not premultiplied),
// BGR (3) or grey (1) pixels become a premultiplied ARGB32 image; any other type, or an empty
// image, gives a null QImage.
QImage toQImage(const cv::Mat& image);

// A copy of `image` as an 8-bit BGRA cv::Mat (blue, green, red, alpha; alpha not premultiplied);
// empty for a null image.
cv::Mat toMat(const QImage& image);

}  // namespace platform
