#include "pyramid.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "layer_view.h"

namespace shelfsim {
namespace {

// Area magnification of a homography at a point: texture pixels per frame pixel, squared.
double areaScale(const cv::Matx33d& h, cv::Point2d p) {
  const double w = h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2);
  const double x = (h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2)) / w;
  const double y = (h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2)) / w;
  const double jxx = (h(0, 0) - x * h(2, 0)) / w, jxy = (h(0, 1) - x * h(2, 1)) / w;
  const double jyx = (h(1, 0) - y * h(2, 0)) / w, jyy = (h(1, 1) - y * h(2, 1)) / w;
  return std::abs(jxx * jyy - jxy * jyx);
}

}  // namespace

std::vector<cv::Mat> pyramidOf(cv::Mat level0, int smallest) {
  std::vector<cv::Mat> pyramid{std::move(level0)};
  while (std::min(pyramid.back().cols, pyramid.back().rows) >= smallest) {
    cv::Mat next;
    cv::pyrDown(pyramid.back(), next);
    pyramid.push_back(std::move(next));
  }
  return pyramid;
}

int pyramidLevel(const cv::Matx33d& texture_from_frame, cv::Rect2d region, int levels) {
  const double x0 = region.x, y0 = region.y, x1 = region.x + region.width,
               y1 = region.y + region.height;
  double scale = 1e300;
  for (const cv::Point2d p : {cv::Point2d(x0, y0), cv::Point2d(x1, y0), cv::Point2d(x0, y1),
                              cv::Point2d(x1, y1),
                              cv::Point2d(x0 + region.width / 2.0, y0 + region.height / 2.0)})
    scale = std::min(scale, std::sqrt(areaScale(texture_from_frame, p)));
  const int level = scale > 1 ? int(std::floor(std::log2(scale))) : 0;
  return std::clamp(level, 0, levels - 1);
}

void drawInside(cv::Mat& frame, const std::vector<cv::Mat>& pyramid,
                const cv::Matx33d& frame_from_texture, const Outline& outline) {
  const cv::Rect box = outline.box();
  if (box.empty()) return;
  const int level = pyramidLevel(frame_from_texture.inv(), cv::Rect2d(box), int(pyramid.size()));
  const double k = std::ldexp(1.0, level);  // level pixel i sits at texture pixel k * i
  const cv::Matx33d box_from_frame(1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);
  const cv::Matx33d texture_from_level(k, 0, 0, 0, k, 0, 0, 0, 1);
  cv::Mat patch;
  // Replicated beyond the texture's edge, so the coverage alone decides the outline.
  cv::warpPerspective(pyramid[level], patch,
                      cv::Mat(box_from_frame * frame_from_texture * texture_from_level),
                      box.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  // Pixels inside by half a pixel or more are covered fully and copied a span at a time; only
  // the few around the outline are blended.
  const auto& edges = outline.edges();
  for (int y = 0; y < box.height; ++y) {
    const cv::Vec3b* from = patch.ptr<cv::Vec3b>(y) - box.x;  // indexed by frame column
    cv::Vec3b* to = frame.ptr<cv::Vec3b>(box.y + y);
    const double py = box.y + y;
    const cv::Range full = outline.columns(box.y + y, 0.5 + 1e-9);
    const cv::Range some = outline.columns(box.y + y, -0.5);
    for (int x = some.start; x < some.end; ++x) {
      if (x == full.start && !full.empty()) {
        std::copy(from + full.start, from + full.end, to + full.start);
        x = full.end - 1;
        continue;
      }
      double inside = 1e300;
      for (const cv::Vec3d& e : edges) inside = std::min(inside, e[0] * x + e[1] * py + e[2]);
      const double cover = std::min(1.0, 0.5 + inside);
      if (cover > 0.0)
        for (int c = 0; c < 3; ++c)
          to[x][c] = cv::saturate_cast<uchar>(to[x][c] + (from[x][c] - to[x][c]) * cover);
    }
  }
}

}  // namespace shelfsim
