#include "panorama_rendering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "corner_projection.h"

namespace lindqor {
namespace {

std::vector<cv::Point2f> cornersOf(cv::Size size) {
  const auto w = static_cast<float>(size.width);
  const auto h = static_cast<float>(size.height);
  return {{0, 0}, {w, 0}, {w, h}, {0, h}};
}

// The canvas in panorama coordinates: the bounding rectangle of every projected
// corner, each coordinate truncated toward zero first.
std::optional<cv::Rect> measureCanvas(const std::vector<cv::Mat>& Hs, cv::Size imageSize) {
  const std::vector<cv::Point2f> corners = cornersOf(imageSize);
  std::vector<cv::Point2f> points;
  points.reserve(Hs.size() * corners.size());
  for (const cv::Mat& pano_from_kf : Hs) {
    for (const cv::Point2f& corner : corners) {
      const std::optional<cv::Point2f> p = projectPoint(cv::Matx33f(pano_from_kf), corner);
      if (!p) continue;
      if (!std::isfinite(p->x) || !std::isfinite(p->y)) return std::nullopt;
      points.emplace_back(std::trunc(p->x), std::trunc(p->y));
    }
  }
  return boundingRectOf(points);
}

bool fitsLimit(const cv::Rect& canvas, std::size_t maxSide) {
  // Fitting and straightening keep the canvas near maxSide; twice that leaves
  // room for rounding while refusing the huge canvases of a broken chain.
  const std::size_t limit = maxSide > std::numeric_limits<std::size_t>::max() / 2
                                ? std::numeric_limits<std::size_t>::max()
                                : 2 * maxSide;
  return static_cast<std::size_t>(canvas.width) <= limit &&
         static_cast<std::size_t>(canvas.height) <= limit;
}

// The part of the canvas that warping an image of imageSize with canvas_from_kf
// can touch, so that each warp visits only its own pixels. The image corners are
// widened by one pixel for the bilinear footprint; when they do not all lie in
// front of the camera the image may reach anywhere, and the whole canvas is used.
cv::Rect paintedRegion(const cv::Matx33f& canvas_from_kf, cv::Size imageSize, cv::Size canvasSize) {
  const cv::Rect whole(cv::Point(0, 0), canvasSize);
  const auto w = static_cast<float>(imageSize.width);
  const auto h = static_cast<float>(imageSize.height);
  float minX = std::numeric_limits<float>::max(), minY = minX;
  float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
  for (const cv::Point2f corner : {cv::Point2f(-1, -1), cv::Point2f(w + 1, -1),
                                   cv::Point2f(w + 1, h + 1), cv::Point2f(-1, h + 1)}) {
    const cv::Vec3f p = canvas_from_kf * cv::Vec3f(corner.x, corner.y, 1);
    if (!(p[2] > 1e-6f)) return whole;
    minX = std::min(minX, p[0] / p[2]);
    maxX = std::max(maxX, p[0] / p[2]);
    minY = std::min(minY, p[1] / p[2]);
    maxY = std::max(maxY, p[1] / p[2]);
  }
  // Clamping in float first keeps the int conversion defined for far-away corners.
  const auto clampX = [&](float v) {
    return static_cast<int>(std::clamp(v, 0.0f, float(canvasSize.width)));
  };
  const auto clampY = [&](float v) {
    return static_cast<int>(std::clamp(v, 0.0f, float(canvasSize.height)));
  };
  const cv::Point topLeft(clampX(std::floor(minX) - 1), clampY(std::floor(minY) - 1));
  const cv::Point bottomRight(clampX(std::ceil(maxX) + 2), clampY(std::ceil(maxY) + 2));
  return cv::Rect(topLeft, bottomRight) & whole;
}

void paint(const cv::Mat& image, const cv::Matx33f& canvas_from_kf, cv::Mat& canvas) {
  const cv::Rect region = paintedRegion(canvas_from_kf, image.size(), canvas.size());
  if (region.empty()) return;
  const cv::Matx33f region_from_canvas(1, 0, float(-region.x), 0, 1, float(-region.y), 0, 0, 1);
  cv::Mat target = canvas(region);
  cv::warpPerspective(image, target, region_from_canvas * canvas_from_kf, region.size(),
                      cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
}

std::vector<cv::Mat> readColourImages(const std::vector<std::string>& paths, std::size_t begin,
                                      std::size_t end) {
  std::vector<cv::Mat> images(end - begin);
  cv::parallel_for_(cv::Range(0, static_cast<int>(images.size())), [&](const cv::Range& range) {
    for (int k = range.start; k < range.end; ++k)
      images[k] = cv::imread(paths[begin + k], cv::IMREAD_COLOR);
  });
  return images;
}

}  // namespace

int generatePanorama(const std::vector<cv::Mat>& Hs, const std::vector<std::string>& image_paths,
                     cv::Mat& pano, std::size_t maxSide, const std::atomic<bool>* abandoned) {
  if (!isFloatHomographyList(Hs) || Hs.size() != image_paths.size()) return -1;
  const cv::Mat first = cv::imread(image_paths[0], cv::IMREAD_COLOR);
  if (first.empty()) return -1;
  const std::optional<cv::Rect> box = measureCanvas(Hs, first.size());
  if (!box || !fitsLimit(*box, maxSide)) return -1;
  const cv::Matx33f canvas_from_pano(1, 0, float(-box->x), 0, 1, float(-box->y), 0, 0, 1);
  cv::Mat canvas = cv::Mat::zeros(box->size(), first.type());
  paint(first, canvas_from_pano * cv::Matx33f(Hs[0]), canvas);
  // Decoding costs more than warping, so keyframes are decoded a batch at a
  // time in parallel and painted in order; memory holds one batch of images.
  const std::size_t batch = static_cast<std::size_t>(std::max(1, cv::getNumThreads()));
  for (std::size_t begin = 1; begin < Hs.size(); begin += batch) {
    if (abandoned != nullptr && *abandoned) return -1;
    const std::size_t end = std::min(begin + batch, Hs.size());
    const std::vector<cv::Mat> images = readColourImages(image_paths, begin, end);
    for (std::size_t i = begin; i < end; ++i) {
      const cv::Mat& image = images[i - begin];
      if (image.empty()) return -1;
      paint(image, canvas_from_pano * cv::Matx33f(Hs[i]), canvas);
    }
  }
  pano = std::move(canvas);
  return 0;
}

}  // namespace lindqor
