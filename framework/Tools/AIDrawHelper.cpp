/*
 * Draws and clears detection dots by rewriting the preview layer's whole sublayer list: it copies
 * the list without its own entries, appends the new ones and sets the result. No state is kept
 * between calls; the sublayer names alone tell its drawings from others.
 */
#include "Tools/AIDrawHelper.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace vantelle {
namespace {

constexpr double kDotDiameter = 12;

// `layer`'s sublayers without those named one of `names`, in their order.
std::vector<platform::PreviewSublayer> without(const platform::CapturePreviewLayer& layer,
                                               std::initializer_list<std::string_view> names) {
  // Filtering works on a local list, so the layer changes only when the caller sets the result.
  auto kept = layer.sublayers();
  std::erase_if(kept, [&](const platform::PreviewSublayer& sublayer) {
    return std::find(names.begin(), names.end(), sublayer.name) != names.end();
  });
  return kept;
}

}  // namespace

void AIDrawHelper::drawAIPoints(std::span<const double> pointsArray, platform::CapturePreviewLayer& previewLayer) {
  auto sublayers = without(previewLayer, {kPointLayerName});
  // With five values the loop takes the pairs at 0 and 2 and stops at 4, since 4 + 2 exceeds 5.
  for (std::size_t i = 0; i + 2 <= pointsArray.size(); i += 2) {
    // The engine's upright frame is the sensor's landscape picture turned a quarter clockwise.
    const cv::Point2d centre = previewLayer.layerPointConverted({pointsArray[i + 1], 1 - pointsArray[i]});
    platform::PreviewSublayer dot;
    dot.name = std::string(kPointLayerName);
    dot.shape = platform::PreviewSublayer::Shape::ellipse;
    // The rectangle starts half a diameter before the centre: (100, 50) gives an origin of (94,
    // 44).
    dot.rect = {centre.x - kDotDiameter / 2, centre.y - kDotDiameter / 2, kDotDiameter, kDotDiameter};
    dot.fillColor = platform::LayerColor{1, 0, 0, 1};
    dot.strokeColor = platform::LayerColor{1, 1, 1, 1};
    sublayers.push_back(std::move(dot));
  }
  previewLayer.setSublayers(std::move(sublayers));
}

void AIDrawHelper::removeAll(platform::CapturePreviewLayer& previewLayer) {
  previewLayer.setSublayers(without(previewLayer, {kPointLayerName, kBoxLayerName}));
}

}  // namespace vantelle
