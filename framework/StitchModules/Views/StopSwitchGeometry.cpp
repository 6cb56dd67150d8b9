/*
 * Works out where the switch's track, arrow and knob go from its size and margins, changing no
 * state. The knob's resting places and its drag limits both build on track(), so they shift with
 * it.
 */
#include "StitchModules/Views/StopSwitchGeometry.h"

#include <algorithm>

namespace vantelle {

QRectF StopSwitchGeometry::track() const {
  return {0, config_.bgMargin, size_.width(), size_.height() - 2 * config_.bgMargin};
}

QRectF StopSwitchGeometry::arrow() const {
  return {size_.width() / 3, size_.height() / 4, 2 * size_.width() / 3, size_.height() / 2};
}

QRectF StopSwitchGeometry::knob(bool on) const {
  const QRectF t = track();
  const double s = knobSide();
  const double x = on ? t.right() - s - config_.pointMargin : t.left() + config_.pointMargin;
  return {x, t.top() + config_.pointMargin, s, s};
}

double StopSwitchGeometry::clampKnobCentre(double x, double knobWidth) const {
  const QRectF t = track();
  const double low = t.left() + config_.pointMargin + knobWidth / 2;
  const double high = t.right() - config_.pointMargin - knobWidth / 2;
  // On a track 100 wide with margin 2 and a knob 30 wide the centre stays within 17 and 83, so 90
  // becomes 83. If the knob does not fit, low exceeds high and low wins, a case in which
  // std::clamp would be undefined.
  return std::max(low, std::min(x, high));
}

}  // namespace vantelle
