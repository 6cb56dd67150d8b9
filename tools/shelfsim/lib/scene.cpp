#include "shelfsim/scene.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "shelf_texture.h"
#include "shelfsim/error.h"

namespace shelfsim {
namespace {

// A light grey shelf back.
const cv::Scalar kBlankColour(196, 204, 210);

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

Scene::Scene(cv::Mat texture, double pixels_per_mm, std::string kind, std::string source)
    : pixels_per_mm_(pixels_per_mm),
      width_mm_(texture.cols / pixels_per_mm),
      height_mm_(texture.rows / pixels_per_mm),
      kind_(std::move(kind)),
      source_(std::move(source)) {
  pyramid_.push_back(std::move(texture));
  buildPyramid();
}

void Scene::buildPyramid() {
  pyramid_.resize(1);
  while (std::min(pyramid_.back().cols, pyramid_.back().rows) >= 64) {
    cv::Mat next;
    cv::pyrDown(pyramid_.back(), next);
    pyramid_.push_back(std::move(next));
  }
}

Scene Scene::shelf(std::uint64_t seed, const SceneSpec& spec, const BlankBand& band) {
  if (!(spec.width_mm > 0) || !(spec.height_mm > 0) || !(spec.pixels_per_mm > 0))
    throw Error("scene size and resolution must be positive");
  const double texels = spec.width_mm * spec.height_mm * spec.pixels_per_mm * spec.pixels_per_mm;
  if (texels < 64 * 64 || texels > 4e8)
    throw Error("scene texture must have between 64 x 64 and 400 million pixels; change the "
                "scene size or pixels per mm");
  if (!band.empty() && !(band.x_mm >= 0 && band.x_mm + band.width_mm <= spec.width_mm))
    throw Error("the blank band must lie inside the scene's width");
  Scene scene(paintShelf(seed, spec), spec.pixels_per_mm, "shelf", std::to_string(seed));
  if (!band.empty()) {
    // Painted after the texture's softening, one texel beyond each edge, so that bilinear
    // sampling anywhere inside the band reads nothing else.
    const int first = int(std::floor(band.x_mm * spec.pixels_per_mm));
    const int last = int(std::ceil((band.x_mm + band.width_mm) * spec.pixels_per_mm));
    const cv::Mat& texture = scene.pyramid_.front();
    const cv::Range columns(std::max(first, 0), std::min(last + 1, texture.cols));
    scene.pyramid_.front()(cv::Range::all(), columns).setTo(kBlankColour);
    scene.buildPyramid();
    scene.blank_band_ = band;
  }
  return scene;
}

Scene Scene::photo(const std::string& file, double width_mm) {
  cv::Mat image = cv::imread(file, cv::IMREAD_COLOR);
  if (image.empty()) throw Error("cannot read the scene photo '" + file + "'");
  return fromImage(image, width_mm, file);
}

Scene Scene::fromImage(const cv::Mat& bgr, double width_mm, std::string source) {
  if (bgr.empty() || bgr.type() != CV_8UC3) throw Error("a scene image must be 8-bit BGR");
  if (!(width_mm > 0)) throw Error("the scene photo's width in mm must be positive");
  return Scene(bgr.clone(), bgr.cols / width_mm, "photo", std::move(source));
}

cv::Mat Scene::blankMask(const cv::Matx33d& frame_from_scene, cv::Size size) const {
  cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
  if (blank_band_.empty()) return mask;
  // The band's outline in frame pixels, to 1/256 pixel; the view looks at the plane from
  // the front, so the outline stays convex.
  constexpr int kShift = 8;
  std::vector<cv::Point> outline;
  const double x0 = blank_band_.x_mm, x1 = x0 + blank_band_.width_mm;
  for (const cv::Point2d corner : {cv::Point2d(x0, 0), cv::Point2d(x1, 0),
                                   cv::Point2d(x1, height_mm_), cv::Point2d(x0, height_mm_)}) {
    const cv::Vec3d p = frame_from_scene * cv::Vec3d(corner.x, corner.y, 1);
    outline.emplace_back(int(std::lround(p[0] / p[2] * (1 << kShift))),
                         int(std::lround(p[1] / p[2] * (1 << kShift))));
  }
  cv::fillConvexPoly(mask, outline, cv::Scalar(255), cv::LINE_8, kShift);
  return mask;
}

cv::Mat Scene::render(const cv::Matx33d& frame_from_scene, cv::Size size) const {
  const cv::Matx33d scene_from_texture(1 / pixels_per_mm_, 0, 0, 0, 1 / pixels_per_mm_, 0, 0, 0, 1);
  const cv::Matx33d frame_from_texture = frame_from_scene * scene_from_texture;
  const cv::Matx33d texture_from_frame = frame_from_texture.inv();

  // Sample the finest level that still has at least one texel per frame pixel at the most
  // magnified point of the view; bilinear sampling of a pre-filtered level then does not alias.
  double scale = 1e300;
  for (const cv::Point2d p : {cv::Point2d(0, 0), cv::Point2d(size.width, 0),
                              cv::Point2d(0, size.height), cv::Point2d(size.width, size.height),
                              cv::Point2d(size.width / 2.0, size.height / 2.0)})
    scale = std::min(scale, std::sqrt(areaScale(texture_from_frame, p)));
  int level = scale > 1 ? int(std::floor(std::log2(scale))) : 0;
  level = std::clamp(level, 0, int(pyramid_.size()) - 1);

  const double k = std::ldexp(1.0, level);  // level pixel i sits at texture pixel k * i
  const cv::Matx33d texture_from_level(k, 0, 0, 0, k, 0, 0, 0, 1);
  cv::Mat frame;
  cv::warpPerspective(pyramid_[level], frame, cv::Mat(frame_from_texture * texture_from_level),
                      size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return frame;
}

}  // namespace shelfsim
