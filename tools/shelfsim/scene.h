#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "shelfsim/camera.h"

namespace shelfsim {

// A stretch of plain shelf back with no texture at all, across the scene's full height.
struct BlankBand {
  double x_mm = 0.0;      // left edge
  double width_mm = 0.0;  // 0 for none

  bool empty() const { return !(width_mm > 0); }
};

// How far a generated shelf's parts stand behind its front plane, the plane of the shelf
// edges and price rails (depth 0, the scene plane). Each product facing stands at its own
// depth between nearest_mm and farthest_mm; the shelf's back wall stands at wall_mm.
struct DepthSpec {
  double nearest_mm = 0.0;   // the nearest a facing stands behind the shelf edge
  double farthest_mm = 0.0;  // the farthest; 0 for a flat shelf
  double wall_mm = 0.0;      // the back wall, at least farthest_mm; 0 means farthest_mm + 50

  bool flat() const { return !(farthest_mm > 0); }
};

// A gondola shelf as a phone sees it from 1 to 1.5 m: facings from 3 to 40 cm behind the
// shelf edge, the back wall behind them.
inline constexpr DepthSpec kShelfDepth{30.0, 400.0, 450.0};

// Size and texture resolution of a generated shelf scene.
struct SceneSpec {
  double width_mm = 3000.0;     // along the shelf
  double height_mm = 1600.0;    // floor to top
  double pixels_per_mm = 2.0;   // texture resolution; keep above the frames' pixels per mm
  DepthSpec depth = {};         // flat by default
  int facings = 1;              // each product printed 1 to `facings` times side by side
                                // (1 to 12); 1: every product on the shelf is unique
};

// What a layer of a shelf with depth is.
enum class LayerKind { Wall, Product, Front };

// One flat part of a shelf with depth: a textured rectangle in a plane parallel to the front
// plane, depth_mm behind it. Scene x and y keep their meaning on every plane.
struct Layer {
  LayerKind kind = LayerKind::Wall;
  double depth_mm = 0.0;   // behind the front plane (the shelf edges' plane)
  cv::Rect2d rect_mm;      // its extent on its plane, scene millimetres
  int product = -1;        // products: which product it shows; repeated facings share it
  int facing = 0;          // products: 0 for the leftmost facing, 1, 2... for its repeats
};

// Layer ids in per-pixel truth: an index into Scene::layers(), or one of these.
inline constexpr int kNoLayer = -1;        // outside the scene: the frame shows black there
inline constexpr int kOccluderLayer = -2;  // a passer-by hides the shelf there (Simulation)

// A scene (a shelf front or a photo) with pre-filtered texture pyramids, so any view of it
// renders without aliasing. Scene point (x, y) mm sits at texture pixel (x, y) * pixels_per_mm.
// A flat scene is one plane; a shelf with depth is a stack of layers parallel to it (see
// Layer), drawn far to near, each through its own plane's homography.
class Scene {
 public:
  // A deterministic shelf: rows with shelf edges, product boxes with printed labels (unique, or
  // repeated side by side with spec.facings > 1), price tags, and `band` painted over them.
  // With spec.depth the facings stand back from the edges and a back wall stands behind them;
  // the layout is the flat shelf's of the same seed and facings. Throws Error for a
  // non-positive size or resolution, a depth range that is negative or out of order, facings
  // outside 1 to 12, or a band that is not inside the scene.
  static Scene shelf(std::uint64_t seed, const SceneSpec& spec = {}, const BlankBand& band = {});

  // A photo read from a file (any format OpenCV reads) as the scene, width_mm wide.
  // Throws Error when the file cannot be read or width_mm is not positive.
  static Scene photo(const std::string& file, double width_mm);

  // A BGR image as the scene, width_mm wide. Throws Error for an empty or non-BGR image.
  static Scene fromImage(const cv::Mat& bgr, double width_mm, std::string source = "image");

  double widthMm() const { return width_mm_; }
  double heightMm() const { return height_mm_; }
  double pixelsPerMm() const { return pixels_per_mm_; }
  // "shelf" for generated scenes, "photo" for images.
  const std::string& kind() const { return kind_; }
  // Seed of a generated shelf, or the photo's file name.
  const std::string& source() const { return source_; }
  // The plain stretch of a generated shelf; empty when it has none.
  const BlankBand& blankBand() const { return blank_band_; }

  // 255 where a view through frame_from_scene shows the blank band, else 0 (flat scenes).
  cv::Mat blankMask(const cv::Matx33d& frame_from_scene, cv::Size size) const;
  // The same for a view from `pose`, for any scene. On a shelf with depth the band is an
  // empty bay: plain back wall, no facing and no shelf edge in front of it; the mask is where
  // the view shows that wall (nearer layers beside the bay may hide part of it).
  cv::Mat blankMask(const CameraSpec& camera, const Pose& pose) const;

  // The full-resolution texture, BGR. For a shelf with depth: all its layers pressed flat
  // into the front plane, as seen straight on from far away.
  const cv::Mat& texture() const { return pyramid_.front(); }

  // The view of the scene's texture() through frame_from_scene, BGR 8-bit; black outside the
  // scene. A shelf with depth renders pressed flat here; see render(camera, pose).
  cv::Mat render(const cv::Matx33d& frame_from_scene, cv::Size size) const;

  // --- Depth ---

  // Whether the scene stands in depth (a shelf made with a DepthSpec that is not flat).
  bool hasDepth() const { return !depth_.flat(); }
  // The depths it was made with, the wall's filled in; flat for a flat scene.
  const DepthSpec& depth() const { return depth_; }
  // The most facings of one product it was made with (1: all unique).
  int facings() const { return facings_; }

  // Its layers in painter's order, far to near: the wall, the product facings from the
  // farthest to the nearest, then the shelf edges' strips (kind Front, depth 0). A flat scene
  // has one layer: kind Front, depth 0, the whole scene. Layer ids index this list.
  const std::vector<Layer>& layers() const;

  // The full-resolution texture of layer `id`, BGR; texel (u, v) sits at scene point
  // rect_mm.tl() + (u + 0.5, v + 0.5) / pixels_per_mm on the layer's plane. Repeated facings
  // of a product share one texture. Throws Error for an id that is not a layer.
  cv::Mat layerTexture(int id) const;

  // What a camera at `pose` sees, BGR 8-bit, camera.width x camera.height; black outside the
  // scene. Flat scenes render exactly as render(frameFromScene(camera, pose), size) does.
  cv::Mat render(const CameraSpec& camera, const Pose& pose) const;

  // The id of the layer each pixel centre of that view shows (CV_32S; kNoLayer outside the
  // scene). A pixel shows the nearest layer whose rectangle holds the point its centre sees;
  // the rendered colour mixes neighbours only within half a pixel of a layer's outline.
  cv::Mat layerMap(const CameraSpec& camera, const Pose& pose) const;

  // The depth behind the front plane of what each pixel centre shows (CV_32F, millimetres;
  // NaN outside the scene).
  cv::Mat depthMap(const CameraSpec& camera, const Pose& pose) const;

  // The layer that the point `pixel` (frame pixels, sub-pixel) of that view shows; kNoLayer
  // outside the scene. layerMap holds this at every pixel centre.
  int layerAt(const CameraSpec& camera, const Pose& pose, cv::Point2d pixel) const;

 private:
  struct Layers;  // the layers' geometry and texture pyramids, shared by copies

  Scene(cv::Mat texture, double pixels_per_mm, std::string kind, std::string source);
  static Scene shelfInDepth(std::uint64_t seed, const SceneSpec& spec, const BlankBand& band);
  // Levels 1 and up from level 0, and the flat scene's one layer.
  void buildPyramid();

  std::vector<cv::Mat> pyramid_;  // level k has 2^-k of the texture's resolution
  double pixels_per_mm_;
  double width_mm_;
  double height_mm_;
  std::string kind_;
  std::string source_;
  BlankBand blank_band_;
  DepthSpec depth_;
  int facings_ = 1;
  std::shared_ptr<const Layers> layers_;  // a flat scene's one layer, or a shelf's in depth
};

}  // namespace shelfsim
