#pragma once

#include <vector>

#include <QColor>
#include <QLinearGradient>
#include <QPointF>
#include <QRectF>

class QPainter;
class QPainterPath;

namespace platform {

// A linear gradient as a phone's gradient layer holds it: colours at locations from 0 to 1 (evenly
// spread when none are given), along the line from the start to the end point, both in unit
// coordinates of the bounds it fills ((0, 0) top left, (1, 1) bottom right); top to bottom by default.
struct GradientLayer {
  std::vector<QColor> colors;
  std::vector<double> locations;
  QPointF startPoint{0.5, 0};
  QPointF endPoint{0.5, 1};

  // The gradient across `bounds`.
  QLinearGradient gradient(const QRectF& bounds) const;
  // Fills `bounds`, or only `clip` (in the same coordinates) when one is given.
  void paint(QPainter& painter, const QRectF& bounds, const QPainterPath* clip = nullptr) const;
};

}  // namespace platform
