#pragma once
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "shelfsim/scene.h"

namespace shelfsim {

// One facing as painted, before softening: its texels on the canvas and how it looks there.
// Repeated facings of a product share one look.
struct PaintedFacing {
  cv::Rect texels;
  cv::Mat look;     // BGR, texels.size()
  int product = 0;  // counts the products in painting order
  int facing = 0;   // 0 for the one painted, 1, 2... for its copies to the right
};

// A shelf edge's strip across the scene with its price tags, before softening.
struct PaintedStrip {
  cv::Rect texels;
  cv::Mat look;
};

// The parts of a painted shelf, for a scene that stands them at different depths.
struct ShelfLayout {
  cv::Mat wall;  // the back wall alone, BGR, the scene's size
  std::vector<PaintedFacing> facings;
  std::vector<PaintedStrip> strips;
};

// Paints the shelf front for a seed, BGR, at the size and resolution that `spec` gives, softened.
cv::Mat paintShelf(std::uint64_t seed, const SceneSpec& spec);

// The parts of the same shelf, unsoftened: the wall, every facing and every strip.
ShelfLayout paintShelfLayout(std::uint64_t seed, const SceneSpec& spec);

// The softening every painted texture gets: colour more than brightness, as a camera's
// colour mosaic resolves it, so no view of it aliases.
void soften(cv::Mat& bgr);

}  // namespace shelfsim
