#pragma once

#include <QRectF>
#include <QSizeF>

namespace vantelle {

// The insets of a slide-to-stop switch: the track's from the switch's top and bottom edges, and the
// knob's inside the switch's height and from the track's ends.
struct StopSwitchConfig {
  double bgMargin = 0;
  double pointMargin = 0;
};

// Where the parts of a slide-to-stop switch of `size` go: a capsule track, a round knob at its left
// (off) or right (on) end, and the direction arrow in the track.
class StopSwitchGeometry {
 public:
  StopSwitchGeometry(QSizeF size, StopSwitchConfig config) : size_(size), config_(config) {}

  QRectF track() const;
  QRectF arrow() const;
  // The knob's side: the switch's height less the knob's margin on both sides.
  double knobSide() const { return size_.height() - 2 * config_.pointMargin; }
  QRectF knob(bool on) const;
  // `x` kept within the range of the centre of a knob of width `knobWidth` dragged along the track.
  double clampKnobCentre(double x, double knobWidth) const;
  // Whether a knob let go with its centre at `x` asks for on: right of the track's middle.
  bool asksForOn(double x) const { return x > track().center().x(); }

 private:
  QSizeF size_;
  StopSwitchConfig config_;
};

}  // namespace vantelle
