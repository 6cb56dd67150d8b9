/*
 * A timer advances step_ around the circle and requests a repaint, in which paintEvent derives the
 * opacity of each spoke from its distance behind step_.
 */
#include "platform/qt/ActivityIndicator.h"

#include <algorithm>

#include <QPainter>

namespace platform {
namespace {

constexpr int kSpokes = 12;

}  // namespace

ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent) {
  resize(sizeHint());
  hide();
  // Integer division gives 83 ms a step, so a full turn takes 996 ms.
  timer_.setInterval(1000 / kSpokes);
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kSpokes;
    update();
  });
}

void ActivityIndicator::setColor(QColor color) {
  color_ = color;
  update();
}

void ActivityIndicator::startAnimating() {
  timer_.start();
  show();
}

void ActivityIndicator::stopAnimating() {
  timer_.stop();
  hide();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  const double radius = std::min(bounds.width(), bounds.height()) / 2;
  painter.translate(bounds.center());
  for (int i = 0; i < kSpokes; ++i) {
    // With step_ at 0, spoke 11 is one step behind and gets 0.9375 of the colour's opacity; spoke
    // 1 is eleven behind and gets 0.3125.
    QColor color = color_;
    // The spokes behind the brightest one fade out.
    color.setAlphaF(color_.alphaF() * (1.0 - 0.75 * ((step_ - i + kSpokes) % kSpokes) / kSpokes));
    painter.setPen(QPen(color, radius * 0.2, Qt::SolidLine, Qt::RoundCap));
    painter.save();
    painter.rotate(360.0 * i / kSpokes);
    painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
    painter.restore();
  }
}

}  // namespace platform
