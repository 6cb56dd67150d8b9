#include "flow/src/cvml/postprocess.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core/types.hpp>

#include "flow/src/cvml/fast_nms.h"

namespace cvml {
namespace {

// Box values beyond any image a detector sees: larger ones are clamped here, so that the integer
// edges, sums and areas of the boxes stay representable.
constexpr float kCoordinateLimit = 1 << 20;

}  // namespace

void postprocess(std::vector<std::vector<float>>& rows, float nms_threshold, float conf_threshold) {
  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  std::vector<int> classes;
  for (const auto& row : rows) {
    if (row.size() < 5) continue;  // no class score: never a detection
    float best = 0.0f;
    int best_class = 0;
    for (size_t k = 4; k < row.size(); ++k) {
      if (row[k] > best) {
        best = row[k];
        best_class = static_cast<int>(k - 4);
      }
    }
    if (!(best > conf_threshold)) continue;
    // A NaN or infinite box has no integer form: the row is malformed.
    if (!std::all_of(row.begin(), row.begin() + 4, [](float v) { return std::isfinite(v); })) continue;
    const auto integer = [](float v) { return static_cast<int>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)); };
    const int w = integer(row[2]);
    const int h = integer(row[3]);
    boxes.emplace_back(integer(row[0]) - w / 2, integer(row[1]) - h / 2, w, h);
    scores.push_back(best);
    classes.push_back(best_class);
  }
  rows.clear();
  if (boxes.empty()) return;

  std::vector<int> indices;
  fastNMS(boxes, scores, nms_threshold, indices, 0);
  rows.reserve(indices.size());
  for (const int i : indices) {
    const cv::Rect& b = boxes[i];
    rows.push_back({static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.x + b.width),
                    static_cast<float>(b.y + b.height), scores[i], static_cast<float>(classes[i])});
  }
}

void norm_bbox(float* box, int width, int height) {
  box[0] /= static_cast<float>(width);
  box[2] /= static_cast<float>(width);
  box[1] /= static_cast<float>(height);
  box[3] /= static_cast<float>(height);
}

}  // namespace cvml
