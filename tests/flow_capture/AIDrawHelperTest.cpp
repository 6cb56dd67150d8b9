// Detection dots over the flow camera's preview.
#include <gtest/gtest.h>

#include "Tools/AIDrawHelper.h"

namespace vantelle {
namespace {

using platform::PreviewSublayer;

// The three sublayers cover the cases a redraw must tell apart: a named layer of someone else's,
// one without a name, and the helper's own box layer.
std::shared_ptr<platform::CapturePreviewLayer> portraitPreview() {
  auto layer = platform::CapturePreviewLayer::make();
  layer->setFrame({0, 0, 390, 844});
  layer->setVideoGravity(platform::VideoGravity::resizeAspectFill);
  layer->setSublayers({{"focus"}, {}, {std::string(AIDrawHelper::kBoxLayerName)}});
  return layer;
}

// Keeps the sublayer order, so comparing the result checks count, names and stacking at once.
std::vector<std::string> names(const platform::CapturePreviewLayer& layer) {
  std::vector<std::string> result;
  for (const auto& sublayer : layer.sublayers()) result.push_back(sublayer.name);
  return result;
}

TEST(AIDrawHelper, OneDotPerPointReplacingTheLastDotsAndKeepingTheRest) {
  const auto layer = portraitPreview();
  // Leaves two dots behind, so the first case below fails if drawing adds to old dots instead of
  // replacing them.
  AIDrawHelper::drawAIPoints(std::vector<double>{0.1, 0.1, 0.2, 0.2}, *layer);
  // Points come as flat x, y pairs: three values make one dot, the unpaired 0.5 being dropped, and
  // an empty list only clears the old dots.
  const struct {
    std::vector<double> points;
    std::size_t dots;
  } cases[] = {{{0.25, 0.75}, 1}, {{}, 0}, {{0.25, 0.75, 0.5}, 1}, {{0.25, 0.75, 0.5, 0.5}, 2}};
  for (const auto& c : cases) {
    AIDrawHelper::drawAIPoints(c.points, *layer);
    auto expected = std::vector<std::string>{"focus", "", "AIBOX"};
    expected.insert(expected.end(), c.dots, "AIPOINT");
    EXPECT_EQ(names(*layer), expected);
  }
  // The point (0.25, 0.75) of the upright frame is the device point (0.75, 0.75).
  AIDrawHelper::drawAIPoints(std::vector<double>{0.25, 0.75}, *layer);
  // New dots go after the kept layers, so the last sublayer is the dot just drawn.
  const PreviewSublayer dot = layer->sublayers().back();
  const cv::Point2d centre = layer->layerPointConverted({0.75, 0.75});
  EXPECT_EQ(dot.shape, PreviewSublayer::Shape::ellipse);
  EXPECT_EQ(dot.rect, cv::Rect2d(centre.x - 6, centre.y - 6, 12, 12));
  EXPECT_EQ(dot.fillColor, (platform::LayerColor{1, 0, 0, 1}));
  EXPECT_EQ(dot.strokeColor, (platform::LayerColor{1, 1, 1, 1}));
}

TEST(AIDrawHelper, RemoveAllTakesDotsAndBoxesOnly) {
  const auto layer = portraitPreview();
  AIDrawHelper::drawAIPoints(std::vector<double>{0.5, 0.5}, *layer);
  AIDrawHelper::removeAll(*layer);
  // Unlike a redraw, which keeps the box layer, this removes it too.
  EXPECT_EQ(names(*layer), (std::vector<std::string>{"focus", ""}));
  // A layer that never had sublayers must be accepted and stay empty.
  const auto empty = platform::CapturePreviewLayer::make();
  AIDrawHelper::removeAll(*empty);
  EXPECT_TRUE(empty->sublayers().empty());
}

}  // namespace
}  // namespace vantelle
