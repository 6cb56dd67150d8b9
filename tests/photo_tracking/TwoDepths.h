#pragma once

// A view of a textured wall at two depths, as a camera passing a shelf sees its edges and the
// products behind them: simple enough that every registration is known to the pixel.
#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace photo_tracking_test {

// A 180 x 320 RGB view in bands across it: `near_rows` rows shifted by `near` pixels, then
// `far_rows` shifted by `far`, and so on down the view (negative: the view moved right); both
// shifts within [-70, 70].
inline cv::Mat twoDepths(int near, int far, int near_rows, int far_rows) {
  static const cv::Mat wall = [] {
    cv::Mat noise(320, 320, CV_8U);
    cv::RNG(7).fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, noise, cv::Size(), 1.5);
    cv::Mat rgb;
    cv::cvtColor(noise, rgb, cv::COLOR_GRAY2RGB);
    return rgb;
  }();
  cv::Mat view(320, 180, CV_8UC3);
  for (int y = 0; y < view.rows; y += near_rows + far_rows) {
    const int a = std::min(near_rows, view.rows - y), b = std::min(far_rows, view.rows - y - a);
    wall(cv::Rect(70 - near, y, 180, a)).copyTo(view.rowRange(y, y + a));
    if (b > 0) wall(cv::Rect(70 - far, y + a, 180, b)).copyTo(view.rowRange(y + a, y + a + b));
  }
  return view;
}

// A flat view shifted by `shift` pixels.
inline cv::Mat oneDepth(int shift) { return twoDepths(shift, shift, 320, 0); }

// A 180 x 320 RGB view of the same wall in bands of `rows` rows, shifted in turn by each of
// `shifts` (each within [-70, 70]) down the view: a shelf at as many depths.
inline cv::Mat depthBands(const std::vector<int>& shifts, int rows) {
  cv::Mat view(320, 180, CV_8UC3);
  for (int y = 0, i = 0; y < view.rows; y += rows, ++i) {
    const int shift = shifts[static_cast<size_t>(i) % shifts.size()];
    const int end = std::min(y + rows, view.rows);
    oneDepth(shift).rowRange(y, end).copyTo(view.rowRange(y, end));
  }
  return view;
}

}  // namespace photo_tracking_test
