#pragma once

#include <opencv2/core.hpp>

namespace IMS {

// cv::warpPerspective(src, dst, dst_from_src, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE) of an
// 8-bit one-channel `src`, bit for bit (OpenCV 4.6). Every live registration warps its anchor so:
// where the processor has 256-bit vectors (AVX) the source position of each pixel is worked out
// four at a time instead of two, by the same double operations in the same order, and the whole
// image is then sampled in one cv::remap call instead of one per 64 x 16 block; otherwise it is
// that call.
void warpAnchor(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& dst_from_src, cv::Size size);

}  // namespace IMS
