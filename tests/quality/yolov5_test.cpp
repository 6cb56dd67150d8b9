#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quality/ImageQualityEvaluator/Object.h"
#include "quality/ImageQualityEvaluator/YOLOv5.h"
#include "quality_fixtures.h"

namespace {

using namespace quality_test;
using ImageQuality::Object;
using ImageQuality::YOLOv5;

TEST(YOLOv5, LetterboxKeepsTheAspectRatioAndCentres) {
  const struct {
    int width, height, inputWidth, inputHeight;
    float scaledWidth, scaledHeight, padX, padY;
  } cases[] = {
      {1000, 500, 640, 640, 640, 320, 0, 160},
      {500, 1000, 640, 640, 320, 640, 160, 0},
      {640, 640, 640, 640, 640, 640, 0, 0},
      {100, 100, 64, 32, 32, 32, 16, 0},
  };
  for (const auto& c : cases) {
    const ImageQuality::Letterbox box = ImageQuality::letterbox(c.width, c.height, c.inputWidth, c.inputHeight);
    EXPECT_FLOAT_EQ(box.scaledWidth, c.scaledWidth);
    EXPECT_FLOAT_EQ(box.scaledHeight, c.scaledHeight);
    EXPECT_FLOAT_EQ(box.padX, c.padX);
    EXPECT_FLOAT_EQ(box.padY, c.padY);
  }
  EXPECT_FLOAT_EQ(ImageQuality::letterbox(1000, 500, 640, 640).scale, 0.64f);
}

// A 128 x 64 photo on a 64 x 64 detector sits at half size between zero bands 16 pixels high;
// the boxes below are placed in network pixels and come back as fractions of the photo.
TEST(YOLOv5, DecodesChosenOutputsIntoBoxes) {
  DetectorOutput p3(8, 8), p4(4, 4), p5(2, 2);
  const float half = 0.0f;                 // logistic 0.5: centre offset 0.5 cells, size factor 1
  const float sure = logit(0.9f);          // objectness 0.9
  // Stride 8, anchor 8 x 8, cell (row 5, col 6): centre (52, 44), 8 x 8 network pixels.
  p3.set(0, 5, 6, {half, half, half, half, sure, logit(0.5f)});
  // Stride 16, anchor 16 x 16 doubled (size logistic 0.75 -> factor 1.5^2 = 2.25): 36 x 36 at
  // cell (row 1, col 1) with centre (24, 24); it reaches into the upper zero band and is clipped.
  p4.set(1, 1, 1, {half, half, logit(0.75f), logit(0.75f), sure, logit(0.8f)});
  // Stride 32, cell (0, 0): 2 x 2 around (0, 0), wholly inside the upper zero band: dropped.
  p5.set(2, 0, 0, {logit(0.25f), logit(0.25f), logit(0.125f), logit(0.125f), sure, logit(0.9f)});
  // Below the confidence threshold (0.9 x 0.2 = 0.18 < 0.25): no box.
  p3.set(2, 6, 6, {half, half, half, half, sure, logit(0.2f)});

  YOLOv5 yolo;
  const std::string model = detectorModel("decode.onnx", 64, 64, {p3, p4, p5});
  ASSERT_EQ(yolo.init(model, writeFile("decode.json", detectorConfig())), "");
  std::vector<float> results;
  ASSERT_EQ(yolo.infer(cv::Mat(64, 128, CV_8UC4, cv::Scalar::all(90)), results), "");

  // Scores 0.72 and 0.45; photo fractions = (network - pad) / scaled size (64 x 32, padY 16).
  const float box16Top = std::max(24.0f - 18.0f - 16.0f, 0.0f) / 32.0f;
  const std::vector<float> expected = {
      2,
      0.72f, (24.0f - 18.0f) / 64, box16Top, (24.0f + 18.0f) / 64, (24.0f + 18.0f - 16.0f) / 32,
      0.45f, 48.0f / 64, (40.0f - 16.0f) / 32, 56.0f / 64, (48.0f - 16.0f) / 32,
  };
  ASSERT_EQ(results.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(results[i], expected[i], 1e-5f) << "at " << i;
}

Object box(float x1, float y1, float x2, float y2, float score = 1.0f) {
  return {(x1 + x2) / 2, (y1 + y2) / 2, x2 - x1, y2 - y1, score, 0};
}

TEST(YOLOv5, OverlapMeasures) {
  const struct {
    Object a, b;
    float iou, iof;
  } cases[] = {
      {box(0, 0, 2, 2), box(0, 0, 2, 2), 1.0f, 1.0f},
      {box(0, 0, 2, 2), box(1, 0, 3, 2), 2.0f / 6, 0.5f},
      {box(0, 0, 4, 4), box(1, 1, 3, 3), 4.0f / 16, 1.0f},    // nested: the smaller lies inside
      {box(0, 0, 2, 2), box(2, 0, 4, 2), 0.0f, 0.0f},          // touching edges do not overlap
      {box(0, 0, 2, 2), box(5, 5, 6, 6), 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(c.a.calcIoU(c.b), c.iou);
    EXPECT_FLOAT_EQ(c.b.calcIoU(c.a), c.iou);
    EXPECT_FLOAT_EQ(c.a.calcIoF(c.b), c.iof);
    EXPECT_FLOAT_EQ(c.b.calcIoF(c.a), c.iof);
  }
}

TEST(YOLOv5, SuppressionByIoUAndIoF) {
  const struct {
    std::string name;
    std::vector<Object> sorted;
    std::vector<float> keptScores;
  } cases[] = {
      {"IoU above threshold", {box(0, 0, 2, 2, 0.9f), box(0.2f, 0, 2.2f, 2, 0.8f)}, {0.9f}},
      {"IoU below threshold", {box(0, 0, 2, 2, 0.9f), box(1, 0, 3, 2, 0.8f)}, {0.9f, 0.8f}},
      // IoU 0.3 under 0.45, but the smaller box lies wholly inside the larger (IoF 1 over 0.8).
      {"nested", {box(0, 0, 10, 3, 0.9f), box(1, 0, 10, 1, 0.8f)}, {0.9f}},
      {"nested, the smaller first", {box(1, 0, 10, 1, 0.9f), box(0, 0, 10, 3, 0.8f)}, {0.9f}},
      {"suppressed box suppresses nothing",
       {box(0, 0, 2, 2, 0.9f), box(0.5f, 0, 2.5f, 2, 0.8f), box(1.1f, 0, 3.1f, 2, 0.7f)},
       {0.9f, 0.7f}},
      {"no positive score", {box(0, 0, 1, 1, 0.0f)}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Object> sorted = c.sorted, kept;
    YOLOv5::suppress(sorted, 0.45f, 0.8f, kept);
    std::vector<float> scores;
    for (const Object& o : kept) scores.push_back(o.score);
    EXPECT_EQ(scores, c.keptScores) << c.name;
  }
}

}  // namespace
