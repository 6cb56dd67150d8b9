#pragma once

namespace Retail {

// Direction of travel along the shelf, in working-image axes.
enum Direction : int {
  NONE = 0,
  LEFT = 1,   // decreasing x
  RIGHT = 2,  // increasing x
  UP = 3,     // decreasing y
  DOWN = 4,   // increasing y
};

}  // namespace Retail
