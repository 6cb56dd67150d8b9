#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

namespace cvml {

// Appends to `indices` (not cleared) the positions of the boxes that survive
// greedy non-maximum suppression, strongest first: a box is dropped when its
// intersection over union with a kept stronger box exceeds `nms_threshold`.
// With 0 < `top_k` < boxes, only the `top_k` strongest take part.
void fastNMS(const std::vector<cv::Rect>& boxes, const std::vector<float>& scores, float nms_threshold,
             std::vector<int>& indices, int top_k);

}  // namespace cvml
