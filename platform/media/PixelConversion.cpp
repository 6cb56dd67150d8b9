#include "platform/media/PixelConversion.h"

#include <cstring>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace platform {

cv::Mat bgraImage(const SampleBuffer& buffer) {
  if (buffer.pixelFormat == PixelFormat::bgra) {
    return cv::Mat(buffer.height, buffer.width, CV_8UC4, buffer.planes[0].data, buffer.planes[0].bytesPerRow);
  }
  const cv::Mat luma(buffer.height, buffer.width, CV_8UC1, buffer.planes[0].data, buffer.planes[0].bytesPerRow);
  const cv::Mat chroma(buffer.height / 2, buffer.width / 2, CV_8UC2, buffer.planes[1].data,
                       buffer.planes[1].bytesPerRow);
  cv::Mat bgra;
  cv::cvtColorTwoPlane(luma, chroma, bgra, cv::COLOR_YUV2BGRA_NV12);
  return bgra;
}

SampleBuffer sampleBufferFrom(const cv::Mat& bgra, PixelFormat format, MediaTime time) {
  if (bgra.empty() || bgra.type() != CV_8UC4) throw std::invalid_argument("sampleBufferFrom: expected 8-bit BGRA");
  SampleBuffer buffer = makeSampleBuffer(format, bgra.cols, bgra.rows, time);
  if (format == PixelFormat::bgra) {
    bgra.copyTo(cv::Mat(bgra.rows, bgra.cols, CV_8UC4, buffer.planes[0].data, buffer.planes[0].bytesPerRow));
    return buffer;
  }
  // OpenCV writes I420 (Y, then the U and V planes); NV12 interleaves U and V in one plane.
  cv::Mat i420;
  cv::cvtColor(bgra, i420, cv::COLOR_BGRA2YUV_I420);
  const int w = bgra.cols;
  const int h = bgra.rows;
  i420.rowRange(0, h).copyTo(cv::Mat(h, w, CV_8UC1, buffer.planes[0].data, buffer.planes[0].bytesPerRow));
  const cv::Mat u(h / 2, w / 2, CV_8UC1, i420.ptr(h));
  const cv::Mat v(h / 2, w / 2, CV_8UC1, i420.ptr(h) + static_cast<std::size_t>(w / 2) * (h / 2));
  cv::Mat chroma(h / 2, w / 2, CV_8UC2, buffer.planes[1].data, buffer.planes[1].bytesPerRow);
  const cv::Mat planes[] = {u, v};
  cv::merge(planes, 2, chroma);
  return buffer;
}

std::size_t packedNv12Size(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 2 * 3;
}

bool packNv12(const SampleBuffer& buffer, std::span<std::uint8_t> packed) {
  const int w = buffer.width;
  const int h = buffer.height;
  const auto& [luma, chroma] = buffer.planes;
  if (buffer.pixelFormat != PixelFormat::nv12 || w <= 0 || h <= 0 || w % 2 != 0 || h % 2 != 0 ||
      luma.data == nullptr || chroma.data == nullptr || luma.bytesPerRow < static_cast<std::size_t>(w) ||
      chroma.bytesPerRow < static_cast<std::size_t>(w) || packed.size() != packedNv12Size(w, h)) {
    return false;
  }
  std::uint8_t* out = packed.data();
  for (int row = 0; row < h; ++row, out += w) std::memcpy(out, luma.data + row * luma.bytesPerRow, w);
  for (int row = 0; row < h / 2; ++row, out += w) std::memcpy(out, chroma.data + row * chroma.bytesPerRow, w);
  return true;
}

cv::Mat turnedClockwise(const cv::Mat& image, int quarterTurns) {
  cv::Mat turned;
  switch (((quarterTurns % 4) + 4) % 4) {
    case 0: return image;
    case 1: cv::rotate(image, turned, cv::ROTATE_90_CLOCKWISE); break;
    case 2: cv::rotate(image, turned, cv::ROTATE_180); break;
    default: cv::rotate(image, turned, cv::ROTATE_90_COUNTERCLOCKWISE); break;
  }
  return turned;
}

}  // namespace platform
