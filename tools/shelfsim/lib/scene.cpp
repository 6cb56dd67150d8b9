#include "shelfsim/scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "layer_view.h"
#include "pyramid.h"
#include "shelf_texture.h"
#include "shelfsim/error.h"

namespace shelfsim {

struct Scene::Layers {
  std::vector<Layer> list;
  std::vector<std::vector<cv::Mat>> pyramids;  // per layer; level 0 is its texture
  int wall = kNoLayer;                         // the wall's id on a shelf with depth
};

namespace {

// A light grey shelf back.
const cv::Scalar kBlankColour(196, 204, 210);

// The smallest level a layer's pyramid goes down to: products are small, and far away.
constexpr int kSmallestLayerLevel = 4;

// How far repeated facings of one product stand apart in depth, at most: each is pushed back
// by its own amount as items are taken from it.
constexpr double kFacingJitterMm = 20.0;

// The texel columns a blank band paints, one beyond each edge, so that bilinear sampling
// anywhere inside the band reads nothing else: [first, last] clipped to the texture.
cv::Range bandColumns(const BlankBand& band, double pixels_per_mm, int columns) {
  const int first = int(std::floor(band.x_mm * pixels_per_mm));
  const int last = int(std::ceil((band.x_mm + band.width_mm) * pixels_per_mm));
  return cv::Range(std::max(first, 0), std::min(last + 1, columns));
}

// A rectangle of texels as scene millimetres: texel i's centre sits at i / pixels_per_mm.
cv::Rect2d rectOf(cv::Rect texels, double pixels_per_mm) {
  return {(texels.x - 0.5) / pixels_per_mm, (texels.y - 0.5) / pixels_per_mm,
          texels.width / pixels_per_mm, texels.height / pixels_per_mm};
}

// Texel (u, v) of a layer's texture to millimetres on its plane.
cv::Matx33d planeFromTexture(const Layer& layer, double pixels_per_mm) {
  const double k = 1 / pixels_per_mm;
  return {k, 0, layer.rect_mm.x + 0.5 * k, 0, k, layer.rect_mm.y + 0.5 * k, 0, 0, 1};
}

// The parts of `texels` left and right of the columns `cut` (or all of it, without a cut).
std::vector<cv::Rect> outside(cv::Rect texels, cv::Range cut) {
  if (cut.empty() || cut.end <= texels.x || cut.start >= texels.x + texels.width) return {texels};
  std::vector<cv::Rect> parts;
  if (cut.start > texels.x) parts.emplace_back(texels.x, texels.y, cut.start - texels.x, texels.height);
  if (cut.end < texels.x + texels.width)
    parts.emplace_back(cut.end, texels.y, texels.x + texels.width - cut.end, texels.height);
  return parts;
}

void validate(const SceneSpec& spec, const BlankBand& band) {
  if (!(spec.width_mm > 0) || !(spec.height_mm > 0) || !(spec.pixels_per_mm > 0))
    throw Error("scene size and resolution must be positive");
  const double texels = spec.width_mm * spec.height_mm * spec.pixels_per_mm * spec.pixels_per_mm;
  if (texels < 64 * 64 || texels > 4e8)
    throw Error("scene texture must have between 64 x 64 and 400 million pixels; change the "
                "scene size or pixels per mm");
  if (!band.empty() && !(band.x_mm >= 0 && band.x_mm + band.width_mm <= spec.width_mm))
    throw Error("the blank band must lie inside the scene's width");
  if (spec.facings < 1 || spec.facings > 12)
    throw Error("facings per product must be between 1 and 12");
  const DepthSpec& d = spec.depth;
  if (!(d.nearest_mm >= 0) || !(d.farthest_mm >= 0) || !(d.wall_mm >= 0) ||
      !std::isfinite(d.nearest_mm + d.farthest_mm + d.wall_mm))
    throw Error("shelf depths must not be negative");
  if (d.flat() ? (d.nearest_mm > 0 || d.wall_mm > 0)
               : (d.nearest_mm > d.farthest_mm || (d.wall_mm > 0 && d.wall_mm < d.farthest_mm)))
    throw Error("shelf depths must run nearest <= farthest <= wall, with farthest above 0");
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
  pyramid_ = pyramidOf(pyramid_.front(), 64);
  // A flat scene is one layer: the front plane.
  auto flat = std::make_shared<Layers>();
  const cv::Mat& texture = pyramid_.front();
  flat->list.push_back({LayerKind::Front, 0.0,
                        rectOf(cv::Rect(0, 0, texture.cols, texture.rows), pixels_per_mm_)});
  flat->pyramids.push_back(pyramid_);
  layers_ = std::move(flat);
}

Scene Scene::shelf(std::uint64_t seed, const SceneSpec& spec, const BlankBand& band) {
  validate(spec, band);
  if (!spec.depth.flat()) return shelfInDepth(seed, spec, band);
  Scene scene(paintShelf(seed, spec), spec.pixels_per_mm, "shelf", std::to_string(seed));
  scene.facings_ = spec.facings;
  if (!band.empty()) {
    // Painted after the texture's softening, so not one texel inside it varies.
    const cv::Mat& texture = scene.pyramid_.front();
    scene.pyramid_.front()(cv::Range::all(), bandColumns(band, spec.pixels_per_mm, texture.cols))
        .setTo(kBlankColour);
    scene.buildPyramid();
    scene.blank_band_ = band;
  }
  return scene;
}

Scene Scene::shelfInDepth(std::uint64_t seed, const SceneSpec& spec, const BlankBand& band) {
  const double ppmm = spec.pixels_per_mm;
  ShelfLayout layout = paintShelfLayout(seed, spec);
  DepthSpec depth = spec.depth;
  if (!(depth.wall_mm > 0)) depth.wall_mm = depth.farthest_mm + 50.0;

  // The empty bay of a blank band: plain wall, nothing in front of it.
  const cv::Range cut = band.empty() ? cv::Range(0, 0) : bandColumns(band, ppmm, layout.wall.cols);
  cv::Mat wall = layout.wall;
  soften(wall);
  if (!cut.empty()) wall(cv::Range::all(), cut).setTo(kBlankColour);

  auto layers = std::make_shared<Layers>();
  auto add = [&](Layer layer, const cv::Mat& texture) {
    layers->list.push_back(layer);
    layers->pyramids.push_back(pyramidOf(texture, kSmallestLayerLevel));
  };
  add({LayerKind::Wall, depth.wall_mm, rectOf(cv::Rect({}, wall.size()), ppmm)}, wall);
  layers->wall = 0;

  // Facings: one depth per product, each facing pushed back a little more or less; a stream of
  // its own, so depth never changes the layout. Softened once per look: repeats stay identical.
  struct Placed {
    double depth_mm;
    cv::Rect texels;
    cv::Mat texture;
    int product, facing;
  };
  std::vector<Placed> facings;
  cv::RNG rng(seed ^ 0x4465707468ull);  // "Depth"
  std::map<const uchar*, cv::Mat> softened;
  int product = -1;
  double product_depth = 0;
  const double jitter = std::min(kFacingJitterMm, 0.25 * (depth.farthest_mm - depth.nearest_mm));
  for (const PaintedFacing& f : layout.facings) {
    if (f.product != product) {
      product = f.product;
      product_depth = rng.uniform(depth.nearest_mm, depth.farthest_mm);
    }
    const double own = rng.uniform(-jitter, jitter);
    const double d = std::clamp(product_depth + own, depth.nearest_mm, depth.farthest_mm);
    cv::Mat& look = softened[f.look.data];
    if (look.empty()) soften(look = f.look.clone());
    for (const cv::Rect& part : outside(f.texels, cut))
      facings.push_back({d, part, look(part - f.texels.tl()), f.product, f.facing});
  }
  std::stable_sort(facings.begin(), facings.end(),
                   [](const Placed& a, const Placed& b) { return a.depth_mm > b.depth_mm; });
  for (const Placed& f : facings)
    add({LayerKind::Product, f.depth_mm, rectOf(f.texels, ppmm), f.product, f.facing}, f.texture);
  for (const PaintedStrip& s : layout.strips) {
    cv::Mat look = s.look.clone();
    soften(look);
    for (const cv::Rect& part : outside(s.texels, cut))
      add({LayerKind::Front, 0.0, rectOf(part, ppmm)}, look(part - s.texels.tl()));
  }

  // Pressed flat: every layer at its place on the front plane.
  cv::Mat flat = wall.clone();
  for (std::size_t id = 1; id < layers->list.size(); ++id) {
    const Layer& layer = layers->list[id];
    const cv::Rect texels(int(std::lround(layer.rect_mm.x * ppmm + 0.5)),
                          int(std::lround(layer.rect_mm.y * ppmm + 0.5)),
                          layers->pyramids[id][0].cols, layers->pyramids[id][0].rows);
    layers->pyramids[id][0].copyTo(flat(texels));
  }
  Scene scene(flat, ppmm, "shelf", std::to_string(seed));
  scene.layers_ = std::move(layers);
  scene.depth_ = depth;
  scene.facings_ = spec.facings;
  scene.blank_band_ = band;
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

const std::vector<Layer>& Scene::layers() const { return layers_->list; }

cv::Mat Scene::layerTexture(int id) const {
  if (id < 0 || id >= int(layers_->list.size()))
    throw Error("no layer " + std::to_string(id) + " in this scene");
  return layers_->pyramids[id].front();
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

cv::Mat Scene::blankMask(const CameraSpec& camera, const Pose& pose) const {
  if (!hasDepth()) return blankMask(frameFromScene(camera, pose), {camera.width, camera.height});
  cv::Mat mask = cv::Mat::zeros(camera.height, camera.width, CV_8UC1);
  if (blank_band_.empty()) return mask;
  // The bay's wall, where the wall is what the pixel shows.
  const Layer& wall = layers_->list[layers_->wall];
  const Outline bay(camera, pose,
                    {blank_band_.x_mm, wall.rect_mm.y, blank_band_.width_mm, wall.rect_mm.height},
                    wall.depth_mm);
  const cv::Mat shown = layerMap(camera, pose);
  const cv::Rect box = bay.box();
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x)
      if (shown.at<int>(y, x) == layers_->wall && bay.covers({double(x), double(y)}))
        mask.at<uchar>(y, x) = 255;
  return mask;
}

cv::Mat Scene::render(const cv::Matx33d& frame_from_scene, cv::Size size) const {
  const cv::Matx33d scene_from_texture(1 / pixels_per_mm_, 0, 0, 0, 1 / pixels_per_mm_, 0, 0, 0, 1);
  const cv::Matx33d frame_from_texture = frame_from_scene * scene_from_texture;
  const cv::Matx33d texture_from_frame = frame_from_texture.inv();
  const int level = pyramidLevel(texture_from_frame, cv::Rect2d(0, 0, size.width, size.height),
                                 int(pyramid_.size()));
  const double k = std::ldexp(1.0, level);  // level pixel i sits at texture pixel k * i
  const cv::Matx33d texture_from_level(k, 0, 0, 0, k, 0, 0, 0, 1);
  cv::Mat frame;
  cv::warpPerspective(pyramid_[level], frame, cv::Mat(frame_from_texture * texture_from_level),
                      size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return frame;
}

cv::Mat Scene::render(const CameraSpec& camera, const Pose& pose) const {
  if (!hasDepth()) return render(frameFromScene(camera, pose), {camera.width, camera.height});
  const LayerView view(layers_->list, camera, pose);
  cv::Mat frame = cv::Mat::zeros(camera.height, camera.width, CV_8UC3);
  for (std::size_t id = 0; id < layers_->list.size(); ++id)
    drawInside(frame, layers_->pyramids[id],
               view.frameFromPlane(int(id)) * planeFromTexture(layers_->list[id], pixels_per_mm_),
               view.outline(int(id)));
  return frame;
}

cv::Mat Scene::layerMap(const CameraSpec& camera, const Pose& pose) const {
  return LayerView(layers_->list, camera, pose).layerMap();
}

cv::Mat Scene::depthMap(const CameraSpec& camera, const Pose& pose) const {
  const cv::Mat ids = layerMap(camera, pose);
  cv::Mat depth(ids.size(), CV_32F);
  const float none = std::numeric_limits<float>::quiet_NaN();
  for (int y = 0; y < ids.rows; ++y) {
    const int* id = ids.ptr<int>(y);
    float* d = depth.ptr<float>(y);
    for (int x = 0; x < ids.cols; ++x)
      d[x] = id[x] >= 0 ? float(layers_->list[id[x]].depth_mm) : none;
  }
  return depth;
}

int Scene::layerAt(const CameraSpec& camera, const Pose& pose, cv::Point2d pixel) const {
  return LayerView(layers_->list, camera, pose).layerAt(pixel);
}

}  // namespace shelfsim
