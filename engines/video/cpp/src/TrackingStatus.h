#pragma once

#include <cstddef>
#include <vector>

namespace Retail {

// The last tracked frame as floats for the guidance drawing; integers, flags and plane
// coordinates (working scale) are all stored as floats.
using TrackingStatus = std::vector<float>;

// Where each value sits in a TrackingStatus. Corners run top-left, top-right, bottom-right,
// bottom-left, as x, y pairs.
struct TrackingStatusIndex {
  static constexpr std::size_t tracked = 0;      // 1 when the frame was tracked; else the array ends here
  static constexpr std::size_t code = 1;         // the frame's StitchError code
  static constexpr std::size_t shotReady = 2;    // 1 when the frame waits to be stitched as a shot
  static constexpr std::size_t holdProgress = 3; // hold time / holdStillMs; -1 when the timer is idle
  static constexpr std::size_t width = 4;        // working width
  static constexpr std::size_t height = 5;       // working height
  static constexpr std::size_t tolerance = 6;    // target tolerance
  static constexpr std::size_t guideX = 7;       // guide point x
  static constexpr std::size_t guideY = 8;       // guide point y
  static constexpr std::size_t polygon = 9;      // first polygon, 8 values
  static constexpr std::size_t idealPolygon = 17; // second polygon, 8 values
  static constexpr std::size_t cellCenterX = 25; // centre of the current path cell, x
  static constexpr std::size_t cellCenterY = 26; // centre of the current path cell, y
  static constexpr std::size_t targetX = 27;     // target centre x, only with a direction of travel
  static constexpr std::size_t targetY = 28;     // target centre y, only with a direction of travel

  static constexpr std::size_t untrackedLength = 1;   // a frame that was not tracked
  static constexpr std::size_t trackedLength = 27;    // a tracked frame without a direction
  static constexpr std::size_t directedLength = 29;   // a tracked frame with a direction of travel
};

}  // namespace Retail
