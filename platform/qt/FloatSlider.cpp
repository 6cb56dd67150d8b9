/*
 * Works out all geometry along a single axis that starts at the minimum end. Mouse positions pass
 * through along and valueAt to become a value, and paintEvent goes the opposite way from value to
 * thumb position. User moves call valueChanged_, while setValue and setRange change the value
 * silently.
 */
#include "platform/qt/FloatSlider.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

namespace platform {
namespace {

constexpr double kTrackHeight = 2;
constexpr double kDefaultThumb = 28;

}  // namespace

FloatSlider::FloatSlider(QWidget* parent) : QWidget(parent) {}

void FloatSlider::setValue(float value) {
  value_ = std::clamp(value, minimum_, maximum_);
  update();
}

// Reversed ends are swapped, as std::clamp needs the lower bound first. Setting the value again
// brings it into the new range: with 12 held, setRange(10, 0) gives the range 0 to 10 and the
// value 10.
void FloatSlider::setRange(float minimum, float maximum) {
  minimum_ = std::min(minimum, maximum);
  maximum_ = std::max(minimum, maximum);
  setValue(value_);
}

void FloatSlider::setThumbImage(QImage image) {
  thumb_ = std::move(image);
  update();
}

void FloatSlider::setMinimumTrackColor(QColor color) {
  minimumTrack_ = color;
  update();
}

void FloatSlider::setMaximumTrackColor(QColor color) {
  maximumTrack_ = color;
  update();
}

void FloatSlider::setVertical(bool vertical) {
  vertical_ = vertical;
  update();
}

double FloatSlider::trackLength() const { return vertical_ ? height() : width(); }

// Widget y grows downwards, so a vertical slider measures from the bottom: at a height of 200, y =
// 50 lies 150 along.
double FloatSlider::along(QPointF point) const { return vertical_ ? height() - point.y() : point.x(); }

QSizeF FloatSlider::thumbSize() const {
  return thumb_.isNull() ? QSizeF(kDefaultThumb, kDefaultThumb) : QSizeF(thumb_.size()) / thumb_.devicePixelRatio();
}

// The thumb's centre stays half a thumb away from either end. With a length of 228, a thumb of 28
// and a range of 0 to 1, x = 64 gives (64 - 14) / 200 = 0.25. A slider no longer than its thumb
// gives the minimum.
float FloatSlider::valueAt(double x) const {
  const double half = thumbSize().width() / 2;
  const double span = trackLength() - 2 * half;
  const double fraction = span > 0 ? std::clamp((x - half) / span, 0.0, 1.0) : 0.0;
  return static_cast<float>(minimum_ + fraction * (maximum_ - minimum_));
}

void FloatSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Paint as a horizontal slider in the turned frame.
  QRectF bounds = rect();
  if (vertical_) {
    // Puts the origin at the bottom left and turns x upwards, matching along; width and height
    // therefore change places in bounds.
    painter.translate(0, height());
    painter.rotate(-90);
    bounds = QRectF(0, 0, height(), width());
  }
  const QSizeF thumb = thumbSize();
  const double half = thumb.width() / 2;
  // An empty range would divide by zero, so the thumb rests at the minimum end.
  const double fraction = maximum_ > minimum_ ? (value_ - minimum_) / (maximum_ - minimum_) : 0.0;
  const double x = half + fraction * (bounds.width() - 2 * half);
  const double y = bounds.center().y();
  const double r = kTrackHeight / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(maximumTrack_);
  painter.drawRoundedRect(QRectF(x, y - r, bounds.width() - half - x, kTrackHeight), r, r);
  painter.setBrush(minimumTrack_);
  painter.drawRoundedRect(QRectF(half, y - r, x - half, kTrackHeight), r, r);
  // Drawn last, over the point where the two track parts meet.
  const QRectF thumbRect(x - half, y - thumb.height() / 2, thumb.width(), thumb.height());
  if (!thumb_.isNull()) {
    painter.drawImage(thumbRect, thumb_);
  } else {
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(thumbRect.adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

void FloatSlider::userMove(double x) {
  const float value = valueAt(x);
  // Dragging on beyond an end keeps the value, so it neither repaints nor notifies.
  if (value == value_) return;
  value_ = value;
  update();
  // Called after value_ is stored, so a value set by the callback stands.
  if (valueChanged_) valueChanged_(value_);
}

void FloatSlider::mousePressEvent(QMouseEvent* event) {
  // The base class ignores the press, which lets it travel on to the parent widget.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  userMove(along(event->position()));
}

void FloatSlider::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) userMove(along(event->position()));
}

void FloatSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) {
    // The release position counts as the last move of the drag.
    userMove(along(event->position()));
    dragging_ = false;
  }
}

}  // namespace platform
