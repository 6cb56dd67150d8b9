#include <climits>
#include <cmath>

#include <gtest/gtest.h>

#include "flow/src/cvml/fast_nms.h"
#include "flow/src/cvml/postprocess.h"

namespace {

using Rows = std::vector<std::vector<float>>;

TEST(FastNms, SuppressionByOverlap) {
  const struct {
    const char* name;
    std::vector<cv::Rect> boxes;
    std::vector<float> scores;
    float threshold;
    int top_k;
    std::vector<int> kept;
  } cases[] = {
      // IoU of two 10x10 boxes shifted by 5: 50 / 150.
      {"overlap above threshold", {{0, 0, 10, 10}, {5, 0, 10, 10}}, {0.5f, 0.9f}, 0.3f, 0, {1}},
      {"overlap equal to threshold keeps both", {{0, 0, 10, 10}, {0, 0, 10, 5}}, {0.9f, 0.5f}, 0.5f, 0, {0, 1}},
      {"touching boxes keep both", {{0, 0, 10, 10}, {10, 0, 10, 10}, {0, 10, 10, 10}},
       {0.7f, 0.8f, 0.9f}, 0.0f, 0, {2, 1, 0}},
      {"a box suppressed itself suppresses nothing",
       {{10, 0, 10, 10}, {0, 0, 10, 10}, {5, 0, 10, 10}}, {0.5f, 0.9f, 0.8f}, 0.3f, 0, {1, 0}},
      {"top_k limits the candidates", {{0, 0, 5, 5}, {20, 0, 5, 5}, {40, 0, 5, 5}}, {0.1f, 0.3f, 0.2f},
       0.5f, 2, {1, 2}},
      {"top_k not below the count is ignored", {{0, 0, 5, 5}, {20, 0, 5, 5}}, {0.1f, 0.3f}, 0.5f, 2,
       {1, 0}},
      {"no boxes", {}, {}, 0.5f, 0, {}},
      // Edges and areas beyond int: overlap of 50 / 150 as above.
      {"boxes at the int limit", {{INT_MAX - 10, 0, 10, 10}, {INT_MAX - 5, 0, 10, 10}}, {0.9f, 0.5f}, 0.3f, 0, {0}},
      {"boxes of the largest size", {{0, 0, INT_MAX, INT_MAX}, {1, 1, INT_MAX, INT_MAX}}, {0.5f, 0.9f}, 0.5f, 0, {1}},
  };
  for (const auto& c : cases) {
    std::vector<int> indices = {-7};  // appended to, never cleared
    cvml::fastNMS(c.boxes, c.scores, c.threshold, indices, c.top_k);
    std::vector<int> expected = {-7};
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    EXPECT_EQ(indices, expected) << c.name;
  }
}

TEST(Postprocess, RowsToBoxes) {
  const struct {
    const char* name;
    Rows rows;
    Rows expected;
  } cases[] = {
      {"centre form to corners, truncated toward zero",
       {{100.7f, 50.2f, 41.9f, 21.5f, 0.05f, 0.8f}},
       {{80, 40, 121, 61, 0.8f, 1}}},
      {"score equal to the threshold is dropped", {{100, 100, 10, 10, 0.1f}}, {}},
      {"first of equal maxima wins", {{100, 100, 10, 10, 0.2f, 0.6f, 0.6f}}, {{95, 95, 105, 105, 0.6f, 1}}},
      {"rows without class scores are dropped", {{100, 100, 10, 10}, {1, 2}}, {}},
      {"rows with a NaN or infinite box are dropped",
       {{NAN, 100, 10, 10, 0.9f}, {100, 100, INFINITY, 10, 0.9f}, {100, 100, 10, -INFINITY, 0.9f}},
       {}},
      {"huge values are clamped to 2^20", {{1e30f, 100, 4e9f, 10, 0.9f}}, {{524288, 95, 1572864, 105, 0.9f, 0}}},
      {"overlapping weaker row suppressed, strongest first",
       {{100, 100, 20, 20, 0.4f}, {101, 100, 20, 20, 0.9f}, {300, 300, 20, 20, 0.5f}},
       {{91, 90, 111, 110, 0.9f, 0}, {290, 290, 310, 310, 0.5f, 0}}},
  };
  for (const auto& c : cases) {
    Rows rows = c.rows;
    cvml::postprocess(rows, 0.45f, 0.1f);
    EXPECT_EQ(rows, c.expected) << c.name;
  }
}

TEST(NormBbox, DividesByImageSize) {
  float box[4] = {72, 128, 36, 64};
  cvml::norm_bbox(box, 720, 1280);
  EXPECT_FLOAT_EQ(box[0], 0.1f);
  EXPECT_FLOAT_EQ(box[1], 0.1f);
  EXPECT_FLOAT_EQ(box[2], 0.05f);
  EXPECT_FLOAT_EQ(box[3], 0.05f);
}

}  // namespace
