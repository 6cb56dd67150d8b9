#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <QColor>
#include <QSizeF>
#include <QWidget>

namespace vantelle {

// The full-view overlay that fills the quadrilateral of the photo engine's hint box in the colour
// the screen chose from the overlap.
class PolygonView final : public QWidget {
 public:
  explicit PolygonView(QWidget* parent = nullptr);

  // x, y pairs in view points; eight zeros at creation. Fewer than 8 values draw nothing; values
  // after the eighth are ignored.
  const std::vector<double>& pointList() const { return pointList_; }
  const QColor& fillColor() const { return fillColor_; }

  // Shows the quadrilateral `points` filled with `color`.
  void changeTo(std::vector<double> points, QColor color);

  // An x, y list in pixels of an image `imageWidth` x `imageHeight` as points of this view.
  std::vector<double> transferXY(std::int32_t imageWidth, std::int32_t imageHeight,
                                 std::span<const std::int32_t> coordinates) const;

  // The same for a view frame of `viewSize`: x values scaled by the width ratio, y values by the
  // height ratio; empty for an image without area.
  static std::vector<double> transferXY(QSizeF viewSize, std::int32_t imageWidth, std::int32_t imageHeight,
                                        std::span<const std::int32_t> coordinates);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> pointList_ = std::vector<double>(8, 0.0);
  QColor fillColor_ = Qt::transparent;
};

}  // namespace vantelle
