#pragma once

#include <opencv2/core.hpp>

namespace IMS {

// `frame` (8-bit, 3 channels, even width and height) at half its width and height, gray with its
// first byte weighted as blue: what cv::resize with INTER_LINEAR_EXACT by 0.5 and then cv::cvtColor
// with COLOR_BGR2GRAY give (OpenCV 4.6), bit for bit. OpenCV halves such a frame by averaging each
// 2 x 2 block (rounding half up) and then weighs the channels in 15-bit fixed point (rounding half
// up); where the processor can shuffle bytes (SSSE3) this does both in one pass, eight pixels at a
// time, without the half-size colour image; otherwise it is those two calls.
cv::Mat halfGray(const cv::Mat& frame);

}  // namespace IMS
