#pragma once

#include <opencv2/core/mat.hpp>

namespace cvml {

// A 1 x 3 x H x W float tensor of `bgr`'s pixels as R, G, B planes scaled to 0..1.
cv::Mat rgbPlanes(const cv::Mat& bgr);

}  // namespace cvml
