/*
 * Paints overlays that darken a view around a clear window and outline that window. Two functions
 * compute the window from sizes alone, and each view hands its result to paintMask(). No geometry
 * is kept between paints, so a repaint follows the current size.
 */
#include "StitchModules/Views/FramingMasks.h"

#include <QPainter>
#include <QPainterPath>

#include "Utils/Constants.h"

namespace vantelle {
namespace {

// Dims `bounds` outside `window` and frames the window.
void paintMask(QWidget& view, const QRectF& window) {
  QPainter painter(&view);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath dimmed;
  // Points in the window lie inside both rectangles, and the odd-even rule leaves such
  // twice-covered areas unfilled.
  dimmed.setFillRule(Qt::OddEvenFill);
  dimmed.addRect(QRectF(view.rect()));
  dimmed.addRect(window);
  painter.fillPath(dimmed, QColor(0, 0, 0, 128));
  painter.setPen(QPen(QColor::fromRgbF(1.0f, 0.6f, 0.0f), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(window);
}

}  // namespace

QRectF priceTagBand(QSizeF viewSize) {
  const double margin = 0.025 * viewSize.width();
  return {margin, viewSize.height() / 2 - 75, viewSize.width() - 2 * margin, 150};
}

QRectF pointOfPurchaseWindow(double screenWidth, double viewHeight) {
  const double w = screenWidth - 64;
  const double h = w * 16 / 9;
  // Screen width 424 and view height 800 give w = 360 and h = 640, so the window starts at x = 32
  // and y = 80 + 15 = 95.
  return {(screenWidth - w) / 2, (viewHeight - h) / 2 + 15, w, h};
}

PriceTagMaskView::PriceTagMaskView(QWidget* parent) : QWidget(parent) {}

void PriceTagMaskView::paintEvent(QPaintEvent*) { paintMask(*this, priceTagBand(size())); }

PointOfPurchaseMask::PointOfPurchaseMask(QWidget* parent) : QWidget(parent) {}

void PointOfPurchaseMask::paintEvent(QPaintEvent*) {
  paintMask(*this, pointOfPurchaseWindow(Constants::mainWidth(), height()));
}

}  // namespace vantelle
