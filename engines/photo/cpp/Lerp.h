#pragma once

#include <array>

#include <opencv2/core.hpp>

namespace IMS {

// The hint box's colour from the overlap with the last shot: green while plenty of the shot is in
// view, fading to red as the overlap runs out, red for a badly shaped box.
class Lerp {
 public:
  // The process-wide instance; its tables never change.
  static const Lerp& getInstance();

  // The first position whose stop `x` reaches (the tables run downward), or -1; `which` 1 picks
  // the thickness stops, anything else the colour stops.
  int getStopIndex(float x, int which) const;

  // The colour (B, G, R, 0) for overlap fraction `x`: green at 0.45 and above, red below 0.3 and
  // for a bad shape, linear between.
  cv::Scalar getScalarValue(float x, bool good) const;

 private:
  Lerp() = default;

  std::array<cv::Scalar, 3> m_colors{cv::Scalar(0, 255, 0, 0), cv::Scalar(0, 255, 0, 0),
                                     cv::Scalar(0, 0, 255, 0)};  // green, green, red
  std::array<float, 3> m_color_stops{0.8f, 0.45f, 0.3f};         // overlap where each colour is reached
  std::array<float, 3> m_thick_stops{0.0f, 0.8f, 1.0f};          // kept with the colours; no box thickness is drawn
};

}  // namespace IMS
