#pragma once

#include <vector>

namespace cvml {

// Turns detector rows [cx, cy, w, h, class scores...] (letterbox pixels) into
// result rows [x1, y1, x2, y2, score, class], strongest first: a row is kept
// when its best class score exceeds `conf_threshold` (the first of equal
// maxima wins), then overlapping rows are suppressed above `nms_threshold`.
// Rows with a NaN or infinite box are dropped, and box values are clamped to
// +-2^20. No kept row leaves `rows` empty.
void postprocess(std::vector<std::vector<float>>& rows, float nms_threshold, float conf_threshold);

// Divides box[0] and box[2] by `width`, box[1] and box[3] by `height`.
void norm_bbox(float* box, int width, int height);

}  // namespace cvml
