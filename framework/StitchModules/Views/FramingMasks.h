#pragma once

#include <QRectF>
#include <QWidget>

namespace vantelle {

// The clear band of the price-tag mask in a view of `viewSize`: 2.5 % of the width in from each
// side, 150 pt high, centred vertically.
QRectF priceTagBand(QSizeF viewSize);

// The clear 9:16 window of the point-of-purchase mask: 32 pt in from the sides of a screen
// `screenWidth` wide and 15 pt below the vertical centre of a view `viewHeight` high.
QRectF pointOfPurchaseWindow(double screenWidth, double viewHeight);

// Overlays that dim the live preview (black at half opacity) except for a clear window framed by
// a 2 pt orange line centred on its edge. They redraw with every size change.
class PriceTagMaskView final : public QWidget {
 public:
  explicit PriceTagMaskView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The window's horizontal geometry follows the main screen's width (Constants::mainWidth), its
// vertical geometry the view's height.
class PointOfPurchaseMask final : public QWidget {
 public:
  explicit PointOfPurchaseMask(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vantelle
