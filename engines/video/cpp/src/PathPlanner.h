#pragma once

#include <opencv2/core.hpp>

#include "Frame.h"
#include "StitchConfig.h"

namespace Retail {

// Lays the shooting path of a task: where the next shot belongs, the direction of travel, and
// whether the view stays in the corridor. Free mode steps from the last shot in any direction;
// grid mode snakes right along row 0, down, left along row 1, down, and so on.
class PathPlanner {
 public:
  explicit PathPlanner(const StitchConfig& config);

  // Back to the state of a new task.
  void reset();
  // Follows a tracked frame or a shot; writes direction, row and col into a frame that is not a shot.
  void update(Frame& frame);
  // Centre of the current path cell.
  cv::Point currentCenter() const;
  // Direction of travel, NONE until a shot has fixed the origin.
  int currentDirection();
  int currentRow() const { return row; }
  int currentColumn() const { return column; }
  // Cell of the next shot.
  int targetRow() const;
  int targetColumn() const;
  // How far the last frame has moved from the cell centre along the direction; -1 without one.
  int currentDistance() const;
  // Serves a manual-shot request by moving the target to the current position when that lies
  // between 10 % and 90 % of a step; returns 0.
  int customize();
  // Where the next shot should be centred.
  cv::Point targetCenter() const;
  // Whether the last frame's centre lies in the corridor from the cell centre to the target.
  bool isInsideRoi() const;

 private:
  // Direction a frame centred at `center` moves in.
  int directionOf(const cv::Point& center) const;

  const StitchConfig& mConfig;
  bool started = false;          // an origin has been fixed by a shot
  cv::Point origin{0, 0};        // free mode: last shot's centre; grid mode: first shot's centre
  cv::Point currentPoint{0, 0};  // centre of the frame last passed to update
  int direction = 0;             // Direction of travel
  int row = 0;                   // grid mode: cell row of the last shot
  int column = 0;                // grid mode: cell column of the last shot
  int rowLength = -1;            // grid mode: horizontal extent of row 0; -1 while unknown
  int customDistance = -1;       // free mode: shortened step of a manual shot; -1 none
  int customDirection = 0;       // direction for which customDistance holds
};

}  // namespace Retail
