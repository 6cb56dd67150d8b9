#include "PathPlanner.h"

#include <algorithm>
#include <cstdlib>

#include "Direction.h"

namespace Retail {

PathPlanner::PathPlanner(const StitchConfig& config) : mConfig(config) {}

void PathPlanner::reset() {
  started = false;
  origin = {0, 0};
  direction = NONE;
  row = 0;
  column = 0;
  rowLength = -1;
  customDistance = -1;
  customDirection = NONE;
}

int PathPlanner::directionOf(const cv::Point& center) const {
  if (mConfig.useFreeMode) {
    const cv::Point e = center - origin;
    // A tie counts as horizontal.
    if (std::abs(e.x) < std::abs(e.y)) {
      return e.y < 1 ? UP : DOWN;
    }
    return e.x < 1 ? LEFT : RIGHT;
  }
  if (row % 2 != 0) {
    return column != 0 ? LEFT : DOWN;
  }
  if (rowLength < 0) {
    const cv::Point cell = origin + mConfig.pathStep * cv::Point(column, row);
    return std::abs(center.x - cell.x) < std::abs(center.y - cell.y) ? DOWN : RIGHT;
  }
  return mConfig.pathStep * column < rowLength ? RIGHT : DOWN;
}

void PathPlanner::update(Frame& frame) {
  currentPoint = frame.center;
  if (frame.isKeyFrame) {
    if (mConfig.useFreeMode) {
      origin = frame.center;
      started = true;
      customDistance = -1;
      customDirection = NONE;
      return;
    }
    if (!started) {
      origin = frame.center;
    }
    started = true;
    const int shotRow = frame.row;
    if (row == 0 && shotRow == 1 && rowLength < 0) {
      rowLength = frame.col * mConfig.pathStep;  // the first row ends where the user went down
    } else if (shotRow == 0 && rowLength > 0 && frame.col * mConfig.pathStep < rowLength) {
      rowLength = -1;  // deleted back into the first row: its end is open again
    }
    row = shotRow;
    column = frame.col;
    return;
  }

  if (!started) {
    origin = frame.center;
    direction = NONE;
  } else {
    direction = directionOf(frame.center);
  }
  frame.direction = direction;
  if (mConfig.useFreeMode) {
    frame.row = row;
    frame.col = column;
  } else {
    frame.row = row + (direction == DOWN) - (direction == UP);
    frame.col = column + (direction == RIGHT) - (direction == LEFT);
  }
}

cv::Point PathPlanner::currentCenter() const {
  int c = mConfig.pathStep * column;
  if (rowLength >= 1 && c >= rowLength) {
    c = rowLength;
  }
  return {origin.x + c, origin.y + mConfig.pathStep * row};
}

int PathPlanner::currentDirection() {
  if (!started) {
    direction = NONE;
  }
  return direction;
}

int PathPlanner::targetRow() const {
  if (mConfig.useFreeMode) {
    return row;
  }
  return row + (direction == DOWN) - (direction == UP);
}

int PathPlanner::targetColumn() const {
  if (mConfig.useFreeMode) {
    return column;
  }
  return column + (direction == RIGHT) - (direction == LEFT);
}

int PathPlanner::currentDistance() const {
  const cv::Point cell = currentCenter();
  switch (direction) {
    case LEFT: return cell.x - currentPoint.x;
    case RIGHT: return currentPoint.x - cell.x;
    case UP: return cell.y - currentPoint.y;
    case DOWN: return currentPoint.y - cell.y;
    default: return -1;
  }
}

int PathPlanner::customize() {
  const bool freeWithDirection = mConfig.useFreeMode && direction != NONE;
  const bool gridFirstRowRight = !mConfig.useFreeMode && row == 0 && direction == RIGHT;
  if (!freeWithDirection && !gridFirstRowRight) {
    return 0;
  }
  const int d = currentDistance();
  const double fraction = static_cast<double>(d) / mConfig.pathStep;
  if (fraction < 0.1 || fraction > 0.9) {
    return 0;
  }
  if (freeWithDirection) {
    customDistance = d;
    customDirection = direction;
  } else {
    rowLength = d + mConfig.pathStep * column;  // the first row ends at the current position
  }
  return 0;
}

cv::Point PathPlanner::targetCenter() const {
  if (mConfig.useFreeMode) {
    const int step =
        customDistance >= 1 && customDirection == direction ? customDistance : mConfig.pathStep;
    switch (direction) {
      case LEFT: return {origin.x - step, origin.y};
      case RIGHT: return {origin.x + step, origin.y};
      case UP: return {origin.x, origin.y - step};
      case DOWN: return {origin.x, origin.y + step};
      default: return origin;
    }
  }
  int x = origin.x + mConfig.pathStep * column;
  if (direction == RIGHT) {
    x += mConfig.pathStep;
  } else if (direction == LEFT) {
    x -= mConfig.pathStep;
  }
  const int y = origin.y + mConfig.pathStep * row + (direction == DOWN ? mConfig.pathStep : 0);
  if (rowLength >= 1) {
    x = std::min(x, origin.x + rowLength);
  }
  return {x, y};
}

bool PathPlanner::isInsideRoi() const {
  const cv::Point cell = currentCenter();
  const cv::Point target = direction != NONE ? targetCenter() : cell;
  const int tolerance = mConfig.tolerance;
  return currentPoint.x >= std::min(cell.x, target.x) - tolerance &&
         currentPoint.x <= std::max(cell.x, target.x) + tolerance &&
         currentPoint.y >= std::min(cell.y, target.y) - tolerance &&
         currentPoint.y <= std::max(cell.y, target.y) + tolerance;
}

}  // namespace Retail
