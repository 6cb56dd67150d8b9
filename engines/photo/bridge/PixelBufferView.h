#pragma once

#include <cstddef>

namespace IMS {

// A camera frame the bridge reads without owning it: 32-bit pixels, bytes B, G, R, A in memory.
struct PixelBufferView {
  const unsigned char* data = nullptr;  // first byte of the top row
  int width = 0;                        // pixels per row
  int height = 0;                       // rows
  std::size_t bytesPerRow = 0;          // distance from one row to the next; at least width x 4
};

}  // namespace IMS
