/*
 * Converts by wrapping the source pixels in a borrowed view and then copying, so results never
 * share memory with their input.
 */
#include "platform/qt/ImageConversion.h"

#include <opencv2/imgproc.hpp>

namespace platform {

QImage toQImage(const cv::Mat& image) {
  if (image.empty() || image.depth() != CV_8U) return {};
  cv::Mat bgra;
  switch (image.channels()) {
    case 4: bgra = image; break;
    case 3: cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA); break;
    case 1: cv::cvtColor(image, bgra, cv::COLOR_GRAY2BGRA); break;
    default: return {};
  }
  // QImage's 32-bit formats hold B, G, R, A in memory order on little-endian machines.
  const QImage view(bgra.data, bgra.cols, bgra.rows, static_cast<qsizetype>(bgra.step), QImage::Format_ARGB32);
  // Changing the format allocates new pixels, so the result outlives the local bgra buffer.
  return view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

cv::Mat toMat(const QImage& image) {
  if (image.isNull()) return {};
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  // The cast only satisfies the constructor; the pixels are just read.
  const cv::Mat view(argb.height(), argb.width(), CV_8UC4, const_cast<uchar*>(argb.constBits()),
                     static_cast<std::size_t>(argb.bytesPerLine()));
  // The view points into argb, which is freed on return.
  return view.clone();
}

}  // namespace platform
