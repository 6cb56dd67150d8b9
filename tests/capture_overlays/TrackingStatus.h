#pragma once

#include <vector>

namespace overlay_test {

// A tracked status of the video engine without a target: a 180 x 320 working image, the guide point
// (90, 160), the current centre (100, 150), a tolerance of 10, the frame's `code` and hold-still
// `progress`.
inline std::vector<float> trackedStatus(float code, float progress) {
  std::vector<float> status(27, 0);
  status[0] = 1;
  status[1] = code;
  status[3] = progress;
  status[4] = 180;
  status[5] = 320;
  status[6] = 10;
  status[7] = 90;
  status[8] = 160;
  status[25] = 100;
  status[26] = 150;
  return status;
}

}  // namespace overlay_test
