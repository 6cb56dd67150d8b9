#pragma once

#include <array>
#include <optional>

#include <opencv2/core.hpp>

namespace IMS {

// Where the last shot lies in the live view, as the screen draws it.
struct HintBox {
  std::array<cv::Point, 4> corners;  // the anchor's rectangle in the frame, truncated toward zero
  int overlap = 0;                   // percent of the view the anchor still covers, truncated
  int status = 0;                    // 0 when the covered part has a good shape, 1 otherwise
  cv::Scalar color;                  // B, G, R, 0: green to red as the overlap runs out, red when badly shaped
};

// The anchor's rectangle (0,0) to (w-1,h-1) of a `view` of w x h, projected by `frame_from_anchor`
// (3x3 CV_32F) and judged against the view (0,0) to (w,h): none when a corner is not finite or
// beyond the integer range the clipping works in, or when less than a quarter of the view is covered.
std::optional<HintBox> findHintBox(const cv::Mat& frame_from_anchor, cv::Size2f view);

}  // namespace IMS
