#pragma once

#include <opencv2/core.hpp>

namespace flowtest {

// Two upright 720 x 1280 keyframes of one simulated shelf, the second taken half a view
// further right and slightly turned, with the true homography between them.
struct KeyframePair {
  cv::Mat previous;                  // first keyframe, BGR
  cv::Mat current;                   // second keyframe, BGR
  cv::Matx33d previous_from_current; // current's pixels to previous's
};

// The same pair on every call.
const KeyframePair& shelfKeyframes();

}  // namespace flowtest
