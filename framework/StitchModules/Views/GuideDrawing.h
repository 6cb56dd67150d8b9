#pragma once

#include <optional>
#include <span>

#include <QPointF>
#include <QSizeF>

namespace vantelle {

// What the video screen's guide drawing shows for one tracking status of the video engine: a ring in
// the middle of the view that fills while the phone is held still on target, and, while the engine
// knows where the next photo is, a line from the current view centre to a dot at that target.
// Working-image positions map to the view so that the engine's guide point lies in the middle.
struct GuideDrawing {
  enum class RingColor { green, blue, red };

  double scale = 0;     // view points per working pixel
  double lineUnit = 0;  // the width of every line
  QPointF ringCentre;
  double ringRadius = 0;
  // The ring's arc in radians, clockwise from the 3 o'clock position; 2 pi or more is a closed ring.
  double ringSweep = 0;
  RingColor ringColor = RingColor::blue;

  // The current view centre and the target, present while the engine has a direction.
  struct Target {
    QPointF current;
    QPointF target;
    // The line and the dot are drawn only while the target is nearly level with, or nearly above or
    // below, the current centre.
    bool drawn = false;
    double dotRadius = 0;
  };
  std::optional<Target> target;
};

// A working-pixel value in view points: `offset` + `scale` x `originalValue`.
double getPoint(float originalValue, float scale, double offset);

// The drawing for `status` (a TrackingStatus array) on a view of `size`; none when the view stays
// empty: fewer than 27 values (an untracked frame has one) or element 0 not 1. The target needs all
// 29 values.
std::optional<GuideDrawing> guideDrawing(std::span<const float> status, QSizeF size);

}  // namespace vantelle
