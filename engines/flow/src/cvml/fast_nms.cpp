#include "flow/src/cvml/fast_nms.h"

#include <algorithm>
#include <numeric>

namespace cvml {

void fastNMS(const std::vector<cv::Rect>& boxes, const std::vector<float>& scores, float nms_threshold,
             std::vector<int>& indices, int top_k) {
  const int n = static_cast<int>(std::min(boxes.size(), scores.size()));
  std::vector<float> areas(n);
  for (int i = 0; i < n; ++i) {
    areas[i] = static_cast<float>(boxes[i].width * boxes[i].height);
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
      const int ix = std::max(std::min(bp.x + bp.width, bq.x + bq.width) - std::max(bp.x, bq.x), 0);
      const int iy = std::max(std::min(bp.y + bp.height, bq.y + bq.height) - std::max(bp.y, bq.y), 0);
      const float intersection = static_cast<float>(ix * iy);
      const float iou = intersection / (areas[p] + areas[q] - intersection);
      if (!(iou > nms_threshold)) remaining.push_back(q);
    }
    order.swap(remaining);
  }
}

}  // namespace cvml
