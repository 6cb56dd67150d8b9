#include "platform/media/SampleBuffer.h"

#include <stdexcept>
#include <vector>

namespace platform {
namespace {

std::size_t alignUp(std::size_t bytes, std::size_t alignment) {
  return alignment <= 1 ? bytes : (bytes + alignment - 1) / alignment * alignment;
}

}  // namespace

SampleBuffer makeSampleBuffer(PixelFormat format, int width, int height, MediaTime presentationTimeStamp,
                              std::size_t rowAlignment) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("makeSampleBuffer: size must be positive");
  const bool nv12 = format == PixelFormat::nv12;
  if (nv12 && (width % 2 != 0 || height % 2 != 0)) {
    throw std::invalid_argument("makeSampleBuffer: nv12 needs an even width and height");
  }
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  // NV12's chroma rows hold w/2 pairs of bytes, as wide as a luma row.
  const std::size_t stride = alignUp(nv12 ? w : 4 * w, rowAlignment);
  const std::size_t firstPlane = stride * h;
  const std::size_t secondPlane = nv12 ? stride * (h / 2) : 0;
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(firstPlane + secondPlane);

  SampleBuffer buffer;
  buffer.pixelFormat = format;
  buffer.width = width;
  buffer.height = height;
  buffer.planes[0] = {pixels->data(), stride};
  if (nv12) buffer.planes[1] = {pixels->data() + firstPlane, stride};
  buffer.storage = std::move(pixels);
  buffer.presentationTimeStamp = presentationTimeStamp;
  return buffer;
}

}  // namespace platform
