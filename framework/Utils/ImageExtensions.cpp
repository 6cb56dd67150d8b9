#include "Utils/ImageExtensions.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace vantelle {
namespace {

bool isPositive(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

std::optional<cv::Rect> cropRegion(cv::Size imageSize, const cv::Rect2d& cropRect, const cv::Size2d& viewSize) {
  const double W = imageSize.width, H = imageSize.height, w = viewSize.width, h = viewSize.height;
  if (!isPositive(W) || !isPositive(H) || !isPositive(w) || !isPositive(h)) return std::nullopt;
  // A rectangle of negative size stands for the same area as its normalised form.
  const double left = std::min(cropRect.x, cropRect.x + cropRect.width);
  const double top = std::min(cropRect.y, cropRect.y + cropRect.height);
  const double width = std::abs(cropRect.width), height = std::abs(cropRect.height);

  double k, x, y;
  if (H / W < h / w) {  // the image is relatively wider than the view: its sides overflow
    k = H / h;
    x = k * left + (W - k * w) / 2;
    y = k * top;
  } else {
    k = W / w;
    x = k * left;
    y = k * top + (H - k * h) / 2;
  }
  const double x0 = std::max(std::floor(x), 0.0), y0 = std::max(std::floor(y), 0.0);
  const double x1 = std::min(std::ceil(x + k * width), W), y1 = std::min(std::ceil(y + k * height), H);
  if (!(x1 > x0 && y1 > y0)) return std::nullopt;
  return cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
}

std::optional<cv::Mat> cropped(const cv::Mat& image, const cv::Rect2d& cropRect, const cv::Size2d& viewSize) {
  if (image.empty()) return std::nullopt;
  const auto region = cropRegion(image.size(), cropRect, viewSize);
  if (!region) return std::nullopt;
  return image(*region).clone();
}

cv::Mat resized(const cv::Mat& image, cv::Size size) {
  if (image.empty() || size.width <= 0 || size.height <= 0) return {};
  const bool shrinking = size.width < image.cols || size.height < image.rows;
  cv::Mat result;
  cv::resize(image, result, size, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
  return result;
}

cv::Mat imageWithColor(const RgbColor& color) {
  const auto byte = [](double component) { return std::clamp(std::round(component * 255), 0.0, 255.0); };
  return cv::Mat(1, 1, CV_8UC4, cv::Scalar(byte(color.blue), byte(color.green), byte(color.red), byte(color.alpha)));
}

}  // namespace vantelle
