// Shelves in depth: parallax as the pinhole model predicts it, per-pixel truth that agrees with
// the rendered pixels, occlusion by nearer layers, repeated facings, and flat scenes as before.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "shelfsim/correspondence.h"
#include "shelfsim/error.h"
#include "small_world.h"

namespace shelfsim {
namespace {

using testing::deepShelf;
using testing::deepWalk;
using testing::smallCamera;

cv::Point2d apply(const cv::Matx33d& h, cv::Point2d p) {
  const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
  return {q[0] / q[2], q[1] / q[2]};
}

// Where `patch` (taken from another frame) sits in `image` near `guess`, to a fraction of a
// pixel: the peak of normalised correlation, refined by a parabola through its neighbours.
cv::Point2d locate(const cv::Mat& image, const cv::Mat& patch, cv::Point2d guess, int reach) {
  const cv::Point corner(int(std::lround(guess.x)) - patch.cols / 2 - reach,
                         int(std::lround(guess.y)) - patch.rows / 2 - reach);
  const cv::Rect window(corner, cv::Size(patch.cols + 2 * reach, patch.rows + 2 * reach));
  cv::Mat score;
  cv::matchTemplate(image(window), patch, score, cv::TM_CCOEFF_NORMED);
  cv::Point best;
  cv::minMaxLoc(score, nullptr, nullptr, nullptr, &best);
  auto refine = [](float before, float at, float after) {
    const double curvature = before - 2.0 * at + after;
    return curvature < 0 ? 0.5 * (before - after) / curvature : 0.0;
  };
  cv::Point2d found(best);
  if (best.x > 0 && best.x + 1 < score.cols)
    found.x += refine(score.at<float>(best.y, best.x - 1), score.at<float>(best),
                      score.at<float>(best.y, best.x + 1));
  if (best.y > 0 && best.y + 1 < score.rows)
    found.y += refine(score.at<float>(best.y - 1, best.x), score.at<float>(best),
                      score.at<float>(best.y + 1, best.x));
  return cv::Point2d(corner) + found + cv::Point2d(patch.cols / 2, patch.rows / 2);
}

// Whether every pixel of `box` shows the layer `id`.
bool allOf(const cv::Mat& layers, cv::Rect box, int id) {
  if ((box & cv::Rect({}, layers.size())) != box) return false;
  return cv::countNonZero(layers(box) != id) == 0;
}

TEST(Parallax, EachDepthMovesAsThePinholeModelPredicts) {
  // A steady robot translates without turning: a point d mm behind the edges moves by
  // -f * dx / (distance + d) pixels, nothing vertically. Textured patches at every depth are
  // found where the truth puts them, and each depth moves by its own amount.
  const Simulation sim = deepWalk(PathKind::Robot);
  const int a = 25, b = 31;
  const Frame fa = sim.frame(a), fb = sim.frame(b);
  ASSERT_EQ(fa.pose.yaw, 0.0);
  ASSERT_EQ(fa.pose.distance_mm, fb.pose.distance_mm);
  const double dx = fb.pose.x_mm - fa.pose.x_mm, f = focalLength(sim.camera());
  ASSERT_GT(dx, 60.0);
  cv::Mat grey_a, grey_b;
  cv::cvtColor(sim.render(fa), grey_a, cv::COLOR_BGR2GRAY);
  cv::cvtColor(sim.render(fb), grey_b, cv::COLOR_BGR2GRAY);
  const cv::Mat layers_a = sim.layerMap(fa), layers_b = sim.layerMap(fb);

  constexpr int kHalf = 7, kReach = 3;  // small enough to fit on a shelf edge's strip
  constexpr int kPerLayer = 8;
  std::set<double> depths;
  std::map<int, int> patches;  // per layer
  cv::Point2d sum(0, 0);
  std::vector<double> errors;
  for (int y = 20; y < grey_a.rows - 20; y += 3) {
    for (int x = 20; x < grey_a.cols - 20; x += 11) {
      const cv::Rect box(x - kHalf, y - kHalf, 2 * kHalf + 1, 2 * kHalf + 1);
      const int id = layers_a.at<int>(y, x);
      if (id < 0 || patches[id] >= kPerLayer || !allOf(layers_a, box, id)) continue;
      cv::Scalar mean, deviation;
      cv::meanStdDev(grey_a(box), mean, deviation);
      if (deviation[0] < 12) continue;  // too plain to be located
      const auto match = sim.trueMatch(a, b, {double(x), double(y)});
      if (!match) continue;
      const cv::Rect there(int(std::lround(match->x)) - kHalf - 1, int(std::lround(match->y)) - kHalf - 1,
                           2 * kHalf + 3, 2 * kHalf + 3);
      if (!allOf(layers_b, there, id)) continue;

      const double depth = sim.scene().layers()[id].depth_mm;
      const cv::Point2d predicted(x - f * dx / (fa.pose.distance_mm + depth), y);
      EXPECT_LT(cv::norm(*match - predicted), 1e-6) << "depth " << depth;
      const cv::Point2d found = locate(grey_b, grey_a(box), *match, kReach);
      EXPECT_LT(cv::norm(found - *match), 0.5) << "patch at " << x << "," << y << ", depth " << depth;
      errors.push_back(cv::norm(found - *match));
      sum += found - *match;
      depths.insert(depth);
      ++patches[id];
    }
  }
  ASSERT_GE(errors.size(), 100u);
  // Sub-pixel: no bias, most patches within a tenth of a pixel (correlation peaks of small
  // patches are not better than that).
  std::sort(errors.begin(), errors.end());
  EXPECT_LT(cv::norm(sum) / double(errors.size()), 0.03);
  EXPECT_LT(errors[errors.size() / 2], 0.1);
  EXPECT_LT(errors[errors.size() * 95 / 100], 0.3);
  ASSERT_GE(depths.size(), 6u);
  EXPECT_EQ(*depths.begin(), 0.0) << "the shelf edges' strips";
  // The spread between the nearest and the farthest depth, in pixels: real parallax.
  const double spread = f * dx * (1 / fa.pose.distance_mm - 1 / (fa.pose.distance_mm + *depths.rbegin()));
  EXPECT_GT(spread, 6.0);
}

struct PairCase {
  std::string name;
  PathKind path;
  int a, b;
};

void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

class LayerTruth : public ::testing::TestWithParam<PairCase> {};

TEST_P(LayerTruth, EachLayerLooksAsItsOwnPlaneCarriesItAndNoOtherDepthDoes) {
  // Frame a carried into frame b by one layer's plane reproduces b where b shows that layer and
  // a showed it too; a plane 60 mm nearer or farther does clearly worse there.
  const PairCase& c = GetParam();
  const Simulation sim = deepWalk(c.path);
  const Frame fa = sim.frame(c.a), fb = sim.frame(c.b);
  const cv::Mat a = sim.render(fa), b = sim.render(fb);
  const cv::Mat layers_a = sim.layerMap(fa), layers_b = sim.layerMap(fb);
  const std::vector<Layer>& layers = sim.scene().layers();

  auto difference = [&](int id, double depth, const cv::Mat& region) {
    cv::Mat carried;
    cv::warpPerspective(a, carried, cv::Mat(sim.frameBFromFrameA(c.a, c.b, depth)), b.size());
    cv::Mat diff;
    cv::absdiff(carried, b, diff);
    const cv::Scalar mean = cv::mean(diff, region);
    (void)id;
    return (mean[0] + mean[1] + mean[2]) / 3;
  };
  int judged = 0;
  std::set<int> ids_b;
  for (int y = 0; y < layers_b.rows; ++y)
    for (int x = 0; x < layers_b.cols; ++x) ids_b.insert(layers_b.at<int>(y, x));
  for (int id : ids_b) {
    if (id < 0) continue;
    const double depth = layers[id].depth_mm;
    // Pixels of b on this layer whose source in a is on it too, two pixels in from any edge.
    cv::Mat source;
    cv::warpPerspective(layers_a, source, cv::Mat(sim.frameBFromFrameA(c.a, c.b, depth)),
                        b.size(), cv::INTER_NEAREST | cv::WARP_FILL_OUTLIERS,
                        cv::BORDER_CONSTANT, cv::Scalar(kNoLayer));
    cv::Mat region = (layers_b == id) & (source == id);
    cv::erode(region, region, cv::Mat(), {-1, -1}, 2);
    if (cv::countNonZero(region) < 1500) continue;
    const double own = difference(id, depth, region);
    const double nearer = difference(id, std::max(0.0, depth - 60), region);
    const double farther = difference(id, depth + 60, region);
    EXPECT_LT(own, 4.0) << "layer " << id << " at " << depth << " mm";
    if (depth >= 60) EXPECT_GT(nearer, 1.5 * own) << "layer " << id << " at " << depth << " mm";
    EXPECT_GT(farther, 1.5 * own) << "layer " << id << " at " << depth << " mm";
    ++judged;
  }
  EXPECT_GE(judged, 5);
}

TEST_P(LayerTruth, TrueMatchesFollowTheShownLayerAndVanishBehindNearerOnes) {
  const PairCase& c = GetParam();
  const Simulation sim = deepWalk(c.path);
  const Frame fa = sim.frame(c.a), fb = sim.frame(c.b);
  const cv::Mat layers_a = sim.layerMap(fa), depth_a = sim.depthMap(fa);
  const std::vector<Layer>& layers = sim.scene().layers();
  const cv::Size size(sim.camera().width, sim.camera().height);
  int matched = 0, hidden = 0;
  for (int y = 2; y < size.height; y += 10) {
    for (int x = 3; x < size.width; x += 10) {
      const cv::Point2d p(x, y);
      const int id = layers_a.at<int>(y, x);
      ASSERT_EQ(id, sim.scene().layerAt(sim.camera(), fa.pose, p));
      ASSERT_GE(id, 0) << "the view stays on the shelf";
      ASSERT_EQ(depth_a.at<float>(y, x), float(layers[id].depth_mm));
      const cv::Point2d carried = apply(sim.frameBFromFrameA(c.a, c.b, layers[id].depth_mm), p);
      const auto match = sim.trueMatch(c.a, c.b, p);
      const bool inside = carried.x >= -0.5 && carried.x < size.width - 0.5 &&
                          carried.y >= -0.5 && carried.y < size.height - 0.5;
      if (match) {
        ++matched;
        EXPECT_LT(cv::norm(*match - carried), 1e-6);
        EXPECT_EQ(sim.scene().layerAt(sim.camera(), fb.pose, *match), id);
      } else if (inside) {
        // Hidden in b: by something nearer, never by something behind it.
        ++hidden;
        const int cover = sim.scene().layerAt(sim.camera(), fb.pose, carried);
        ASSERT_GE(cover, 0);
        EXPECT_LT(layers[cover].depth_mm, layers[id].depth_mm) << "at " << p;
      }
    }
  }
  EXPECT_GT(matched, 500);
  EXPECT_GT(hidden, 10) << "translation hides some of what stands further back";
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, LayerTruth,
    ::testing::Values(PairCase{"robot_step", PathKind::Robot, 20, 30},
                      PairCase{"walk_step", PathKind::Walk, 30, 42},
                      PairCase{"handheld_pan", PathKind::PanRight, 10, 20},
                      PairCase{"zoom", PathKind::Zoom, 5, 12}),
    [](const auto& info) { return info.param.name; });

TEST(Occlusion, ThePasserByHidesTrueMatchesAndShowsInTheMaps) {
  const Simulation plain = deepWalk(PathKind::Robot);
  const Simulation sim = plain.withOccluder(passerBy(plain.path(), plain.camera(), {0.4, 1.6}, 2));
  const int a = 28, b = 32;
  const cv::Mat covered_a = sim.occluderMask(sim.frame(a));
  ASSERT_GT(cv::countNonZero(covered_a), 10000);
  const cv::Mat layers_a = sim.layerMap(sim.frame(a)), depth_a = sim.depthMap(sim.frame(a));
  int checked = 0, matched_without = 0;
  for (int y = 0; y < covered_a.rows; y += 15) {
    for (int x = 0; x < covered_a.cols; x += 15) {
      if (!covered_a.at<uchar>(y, x)) continue;
      EXPECT_EQ(layers_a.at<int>(y, x), kOccluderLayer);
      EXPECT_EQ(depth_a.at<float>(y, x), float(-sim.occluder()->depth_mm));
      EXPECT_FALSE(sim.trueMatch(a, b, {double(x), double(y)}));
      matched_without += bool(plain.trueMatch(a, b, {double(x), double(y)}));
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(matched_without, checked / 2) << "without the passer-by, the shelf there has matches";
}

TEST(RepeatedFacings, AreTheSameTexelsSideBySideAndStandAtNearlyOneDepth) {
  const Scene& scene = deepShelf();
  // The flat shelf of the same seed and facings has the same layout.
  const SceneSpec spec = testing::deepShelfSpec();
  const Scene flat = Scene::shelf(11, {spec.width_mm, spec.height_mm, spec.pixels_per_mm, {}, 3});
  const double ppmm = scene.pixelsPerMm();
  auto texels = [&](const Layer& layer) {
    return cv::Rect(int(std::lround(layer.rect_mm.x * ppmm + 0.5)),
                    int(std::lround(layer.rect_mm.y * ppmm + 0.5)),
                    int(std::lround(layer.rect_mm.width * ppmm)),
                    int(std::lround(layer.rect_mm.height * ppmm)));
  };
  const std::vector<Layer>& layers = scene.layers();
  int repeated = 0;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const Layer& first = layers[i];
    if (first.kind != LayerKind::Product || first.facing != 0) continue;
    for (std::size_t j = 0; j < layers.size(); ++j) {
      const Layer& other = layers[j];
      if (other.product != first.product || other.facing == 0) continue;
      ++repeated;
      EXPECT_EQ(cv::norm(scene.layerTexture(int(i)), scene.layerTexture(int(j)), cv::NORM_INF), 0.0);
      EXPECT_EQ(other.rect_mm.y, first.rect_mm.y);
      EXPECT_EQ(other.rect_mm.size(), first.rect_mm.size());
      const double gap = other.rect_mm.x - first.rect_mm.x - other.facing * first.rect_mm.width;
      EXPECT_GE(gap, 0.0);
      EXPECT_LE(gap, 5.0 * other.facing + 2 / ppmm);
      EXPECT_LE(std::abs(other.depth_mm - first.depth_mm), 40.0);
      // Away from its edges (the texture's softening reaches 5 texels) the flat shelf prints
      // the same texels too.
      const cv::Rect inner_first = texels(first) - cv::Size(12, 12) + cv::Point(6, 6);
      const cv::Rect inner_other = texels(other) - cv::Size(12, 12) + cv::Point(6, 6);
      EXPECT_EQ(cv::norm(flat.texture()(inner_first), flat.texture()(inner_other), cv::NORM_INF), 0.0)
          << "product " << first.product << " facing " << other.facing;
    }
  }
  EXPECT_GE(repeated, 8);
  // A named scene: the layers are a reference into it, which a temporary would not outlive.
  const Scene single = Scene::shelf(11, {2000.0, 2300.0, 0.6, kShelfDepth, 1});
  for (const Layer& layer : single.layers()) EXPECT_EQ(layer.facing, 0);
}

TEST(FlatScenes, RenderAsBeforeByteForByte) {
  // Flat scenes are what every earlier suite measured on: their pixels must never change.
  const CameraSpec camera = smallCamera();
  const Pose pose{700, 450, 500, 0.02, -0.01, 0.03};
  const cv::Mat image = testing::smallShelf().render(camera, pose);
  EXPECT_EQ(cv::norm(image, testing::smallShelf().render(frameFromScene(camera, pose), image.size()),
                     cv::NORM_INF), 0.0);
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a over the pixels
  for (int y = 0; y < image.rows; ++y)
    for (const uchar* p = image.ptr(y); p != image.ptr(y) + image.cols * 3; ++p)
      hash = (hash ^ *p) * 1099511628211ull;
  EXPECT_EQ(hash, 12117443331794312061ull);

  // Their truth: one front layer; matches are the scene plane's.
  const Scene& flat = testing::smallShelf();
  ASSERT_EQ(flat.layers().size(), 1u);
  EXPECT_FALSE(flat.hasDepth());
  const Pose other{760, 430, 520, 0, 0, 0};
  const cv::Mat ids = flat.layerMap(camera, pose);
  EXPECT_EQ(cv::countNonZero(ids != 0), 0);
  const cv::Point2d p(100.5, 300.25);
  const auto match = trueMatch(flat, camera, pose, other, p);
  ASSERT_TRUE(match);
  EXPECT_LT(cv::norm(*match - apply(frameBFromFrameA(frameFromScene(camera, pose),
                                                     frameFromScene(camera, other)), p)), 1e-9);
}

TEST(Determinism, OneSeedOneShelfAndPath) {
  SimulationSpec spec;
  spec.seed = 9;
  spec.scene = testing::deepShelfSpec();
  spec.camera = smallCamera();
  spec.distance_mm = 1100;
  spec.path = PathKind::Walk;
  spec.frames = 20;
  const Simulation one(spec), two(spec);
  for (int i : {0, 19}) {
    EXPECT_EQ(cv::norm(one.render(one.frame(i)), two.render(two.frame(i)), cv::NORM_INF), 0.0);
    EXPECT_EQ(one.frame(i).frame_from_scene, two.frame(i).frame_from_scene);
  }
  ASSERT_EQ(one.scene().layers().size(), two.scene().layers().size());
  for (std::size_t i = 0; i < one.scene().layers().size(); ++i) {
    EXPECT_EQ(one.scene().layers()[i].depth_mm, two.scene().layers()[i].depth_mm);
    EXPECT_EQ(one.scene().layers()[i].rect_mm, two.scene().layers()[i].rect_mm);
  }
  // Another seed, another shelf; other depths, the same layout.
  spec.seed = 10;
  EXPECT_GT(cv::norm(Simulation(spec).render(one.frame(5)), one.render(one.frame(5)), cv::NORM_L1), 0.0);
  const Scene shallow = Scene::shelf(11, {2000.0, 2300.0, 0.6, {10.0, 100.0, 150.0}, 3});
  std::multiset<std::pair<double, double>> deep_rects, shallow_rects;
  for (const Layer& l : deepShelf().layers()) deep_rects.insert({l.rect_mm.x, l.rect_mm.y});
  for (const Layer& l : shallow.layers()) shallow_rects.insert({l.rect_mm.x, l.rect_mm.y});
  EXPECT_EQ(deep_rects, shallow_rects);
}

TEST(BlankBand, InDepthIsAnEmptyBayOfPlainWall) {
  const SceneSpec spec = testing::deepShelfSpec();
  const Scene scene = Scene::shelf(11, spec, {800.0, 400.0});
  for (const Layer& layer : scene.layers())
    if (layer.kind != LayerKind::Wall)
      EXPECT_TRUE(layer.rect_mm.x + layer.rect_mm.width <= 800.0 + 1 / spec.pixels_per_mm ||
                  layer.rect_mm.x >= 1200.0 - 1 / spec.pixels_per_mm)
          << "nothing stands in the bay";
  const CameraSpec camera = smallCamera();
  const Pose pose{1000, 1150, 1100, 0.01, 0, 0};
  const cv::Mat image = scene.render(camera, pose), mask = scene.blankMask(camera, pose);
  cv::Mat inside;
  cv::erode(mask, inside, cv::Mat(), {-1, -1}, 2);
  ASSERT_GT(cv::countNonZero(inside), 20000);
  std::vector<cv::Mat> channels;
  cv::split(image, channels);
  for (const cv::Mat& channel : channels) {
    double lo = 0, hi = 0;
    cv::minMaxLoc(channel, &lo, &hi, nullptr, nullptr, inside);
    EXPECT_EQ(lo, hi);
  }
  // Only the wall shows through the mask.
  const cv::Mat ids = scene.layerMap(camera, pose);
  EXPECT_EQ(cv::countNonZero((ids != 0) & mask), 0);
}

TEST(Depth, BadSpecsAreRefused) {
  const SceneSpec ok = testing::deepShelfSpec();
  for (const DepthSpec& bad : {DepthSpec{100, 50, 0}, DepthSpec{-1, 50, 0}, DepthSpec{10, 300, 200},
                               DepthSpec{10, 0, 0}, DepthSpec{0, 0, 100}})
    EXPECT_THROW(Scene::shelf(1, {ok.width_mm, ok.height_mm, ok.pixels_per_mm, bad, 1}), Error)
        << bad.nearest_mm << " " << bad.farthest_mm << " " << bad.wall_mm;
  for (int facings : {0, 13})
    EXPECT_THROW(Scene::shelf(1, {ok.width_mm, ok.height_mm, ok.pixels_per_mm, {}, facings}), Error);
  EXPECT_THROW(deepShelf().layerTexture(-1), Error);
  EXPECT_THROW(deepShelf().layerTexture(int(deepShelf().layers().size())), Error);
  SimulationSpec photo;
  photo.scene_photo = "/any/photo.png";
  photo.scene.depth = kShelfDepth;
  EXPECT_THROW(Simulation{photo}, Error);
  // The view of the back wall from 2 m does not fit on this shelf.
  EXPECT_THROW(presetPath(PathKind::Robot, ok.width_mm, ok.height_mm, smallCamera(), 2.0, 1, {},
                          Framing{2000.0, 450.0}),
               Error);
}

}  // namespace
}  // namespace shelfsim
