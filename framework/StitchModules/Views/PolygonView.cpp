/*
 * Paints one filled quadrilateral over the widget and converts image pixel coordinates into the
 * widget's own. transferXY scales an x, y list, changeTo stores such a list with its colour and
 * schedules a repaint, and paintEvent draws what was stored last. The conversion uses the view
 * size at the time of the call, so stored points do not follow a later resize.
 */
#include "StitchModules/Views/PolygonView.h"

#include <algorithm>

#include <QPainter>
#include <QPolygonF>

namespace vantelle {

PolygonView::PolygonView(QWidget* parent) : QWidget(parent) {}

void PolygonView::changeTo(std::vector<double> points, QColor color) {
  pointList_ = std::move(points);
  fillColor_ = color;
  update();
}

std::vector<double> PolygonView::transferXY(std::int32_t imageWidth, std::int32_t imageHeight,
                                            std::span<const std::int32_t> coordinates) const {
  return transferXY(QSizeF(size()), imageWidth, imageHeight, coordinates);
}

std::vector<double> PolygonView::transferXY(QSizeF viewSize, std::int32_t imageWidth, std::int32_t imageHeight,
                                            std::span<const std::int32_t> coordinates) {
  // Guards the divisions below. paintEvent draws nothing if the empty result is stored.
  if (imageWidth <= 0 || imageHeight <= 0) return {};
  const double sx = viewSize.width() / imageWidth;
  const double sy = viewSize.height() / imageHeight;
  std::vector<double> points;
  points.reserve(coordinates.size());
  // Even indexes hold x and odd ones y. A 400 x 400 image in a 200 x 100 view gives sx 0.5 and sy
  // 0.25, so (40, 40) becomes (20, 10).
  for (std::size_t i = 0; i < coordinates.size(); ++i) points.push_back(coordinates[i] * (i % 2 == 0 ? sx : sy));
  return points;
}

// The quadrilateral filled and outlined with a hairline in the painter's default black.
void PolygonView::paintEvent(QPaintEvent*) {
  if (pointList_.size() < 8) return;
  QPolygonF polygon;
  for (std::size_t i = 0; i < 8; i += 2) polygon << QPointF(pointList_[i], pointList_[i + 1]);
  // Four equal points (the screen's eight zeros) leave nothing to see, not even a dot.
  if (std::all_of(polygon.begin(), polygon.end(), [&](QPointF p) { return p == polygon.front(); })) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(fillColor_);
  painter.setPen(QPen(Qt::black, 0));
  painter.drawPolygon(polygon);
}

}  // namespace vantelle
