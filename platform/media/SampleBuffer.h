#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/media/MediaTime.h"

namespace platform {

// The pixel layouts the cameras deliver.
enum class PixelFormat {
  nv12,  // bi-planar 4:2:0 video range: a luma plane, then a half-size plane of interleaved Cb, Cr
  bgra,  // one plane of four bytes per pixel: blue, green, red, alpha
};

// The longest side of a frame read from a file: twice the largest capture format's (3840 x 2160), so
// that a frame's byte counts stay far inside int and a file cannot ask for an absurd allocation.
inline constexpr int kLargestFrameSide = 7680;

// One plane of pixel rows.
struct PixelPlane {
  std::uint8_t* data = nullptr;  // the first byte of the first row
  std::size_t bytesPerRow = 0;   // distance between rows; at least the bytes of one row
};

// One camera frame: its pixels and when it is to be shown. Copies share the pixels.
struct SampleBuffer {
  PixelFormat pixelFormat = PixelFormat::bgra;  // how the planes are laid out
  int width = 0;                                // pixels per row
  int height = 0;                               // rows
  std::array<PixelPlane, 2> planes{};           // nv12: luma, chroma; bgra: planes[0] alone
  std::shared_ptr<void> storage;                // owns the memory the planes point into
  MediaTime presentationTimeStamp;              // when the frame is shown
  bool dataIsReady = true;                      // false while the pixels are still being produced
};

// A frame with pixels of its own, all bytes zero, each row padded to a multiple of `rowAlignment`
// bytes. Throws std::invalid_argument for a size that is not positive, or odd for nv12.
SampleBuffer makeSampleBuffer(PixelFormat format, int width, int height, MediaTime presentationTimeStamp,
                              std::size_t rowAlignment = 64);

}  // namespace platform
