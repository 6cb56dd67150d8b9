#pragma once

#include <opencv2/core/mat.hpp>

#include "platform/media/SampleBuffer.h"

namespace platform {

// The pixels of `buffer` as 8-bit BGRA (CV_8UC4): a view of a bgra buffer's own rows (valid while the
// buffer's storage lives), a converted copy of an nv12 buffer's (BT.601 video range).
cv::Mat bgraImage(const SampleBuffer& buffer);

// A new buffer of `format` holding `bgra` (CV_8UC4), rows padded as makeSampleBuffer pads them, stamped
// `time`; nv12 in BT.601 video range with the chroma of each 2 x 2 block averaged. Throws
// std::invalid_argument for an empty image, another type, or an odd size with nv12.
SampleBuffer sampleBufferFrom(const cv::Mat& bgra, PixelFormat format, MediaTime time);

// `image` turned clockwise by `quarterTurns` quarter turns (any integer; negative turns counter-clockwise).
cv::Mat turnedClockwise(const cv::Mat& image, int quarterTurns);

}  // namespace platform
