#include "flow/src/cvml/fast_nms.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace cvml {

void fastNMS(const std::vector<cv::Rect>& boxes, const std::vector<float>& scores, float nms_threshold,
             std::vector<int>& indices, int top_k) {
  const int n = static_cast<int>(std::min(boxes.size(), scores.size()));
  // Edges, extents and areas in 64 bits: boxes of any int size neither overflow nor wrap.
  std::vector<float> areas(n);
  for (int i = 0; i < n; ++i) {
    areas[i] = static_cast<float>(int64_t{boxes[i].width} * boxes[i].height);
  }
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return scores[a] > scores[b]; });
  if (top_k > 0 && top_k < n) order.resize(top_k);

  std::vector<int> remaining;
  while (!order.empty()) {
    const int p = order.front();
    indices.push_back(p);
    const cv::Rect& bp = boxes[p];
    remaining.clear();
    for (size_t k = 1; k < order.size(); ++k) {
      const int q = order[k];
      const cv::Rect& bq = boxes[q];
      const int64_t ix = std::max<int64_t>(
          std::min(int64_t{bp.x} + bp.width, int64_t{bq.x} + bq.width) - std::max(bp.x, bq.x), 0);
      const int64_t iy = std::max<int64_t>(
          std::min(int64_t{bp.y} + bp.height, int64_t{bq.y} + bq.height) - std::max(bp.y, bq.y), 0);
      const float intersection = static_cast<float>(static_cast<double>(ix) * static_cast<double>(iy));
      const float iou = intersection / (areas[p] + areas[q] - intersection);
      if (!(iou > nms_threshold)) remaining.push_back(q);
    }
    order.swap(remaining);
  }
}

}  // namespace cvml
