/*
 * Maps the unit end points onto the given bounds and builds the gradient anew for each paint, so
 * it follows a resize.
 */
#include "platform/qt/GradientLayer.h"

#include <QPainter>
#include <QPainterPath>

namespace platform {

QLinearGradient GradientLayer::gradient(const QRectF& bounds) const {
  const auto at = [&](QPointF unit) {
    return QPointF(bounds.left() + unit.x() * bounds.width(), bounds.top() + unit.y() * bounds.height());
  };
  QLinearGradient gradient(at(startPoint), at(endPoint));
  const std::size_t n = colors.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A colour without a location takes its even share: three colours fall at 0, 0.5 and 1. A
    // single colour sits at 0, which avoids dividing by zero.
    const double location = i < locations.size() ? locations[i] : (n > 1 ? double(i) / double(n - 1) : 0.0);
    gradient.setColorAt(location, colors[i]);
  }
  return gradient;
}

void GradientLayer::paint(QPainter& painter, const QRectF& bounds, const QPainterPath* clip) const {
  if (colors.empty()) return;
  const QBrush brush(gradient(bounds));
  if (clip) {
    painter.fillPath(*clip, brush);
  } else {
    painter.fillRect(bounds, brush);
  }
}

}  // namespace platform
