#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// The bytes of a packed nv12 frame of `width` x `height`: the luma rows, then half as many chroma rows,
// each `width` bytes with nothing between them (the form the engines read).
std::size_t packedNv12Size(int width, int height);

// Copies the rows of the nv12 `buffer` plane by plane, each by its own row stride, into `packed`.
// False, with nothing written, for another format, a missing plane, a size that is not positive and
// even, or `packed` not packedNv12Size of the buffer's size.
bool packNv12(const SampleBuffer& buffer, std::span<std::uint8_t> packed);

// `image` turned clockwise by `quarterTurns` quarter turns (any integer; negative turns counter-clockwise).
cv::Mat turnedClockwise(const cv::Mat& image, int quarterTurns);

}  // namespace platform
