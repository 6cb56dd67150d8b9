#pragma once
#include <opencv2/core.hpp>

namespace shelfsim {

// NV12 as the phone's camera delivers it: the upright frame turned 90 degrees
// counter-clockwise (landscape, height() columns), BT.601 video range, chroma averaged over
// 2 x 2 pixels; the layout and colours OpenCV's COLOR_YUV2BGR_NV12 reads. The result has
// width * 3 / 2 rows of height bytes. Throws Error unless the frame is 8-bit BGR with even sizes.
cv::Mat nv12FromBgr(const cv::Mat& upright_bgr);

// The upright BGR frame back from such an NV12 buffer (OpenCV's conversion, then a
// clockwise turn). Throws Error for a buffer that is not one-channel 8-bit with rows % 3 == 0.
cv::Mat bgrFromNv12(const cv::Mat& nv12);

// Homography taking upright frame pixels to the landscape (NV12) frame's pixels.
cv::Matx33d landscapeFromUpright(cv::Size upright);

// The three BT.601 video-range planes of a BGR frame: Y full size, U and V averaged over
// 2 x 2 pixels. Throws Error unless the frame is 8-bit BGR with even sizes.
struct YuvPlanes {
  cv::Mat y;  // 8-bit, frame size
  cv::Mat u;  // 8-bit, half size
  cv::Mat v;  // 8-bit, half size
};
YuvPlanes yuvFromBgr(const cv::Mat& bgr);

}  // namespace shelfsim
