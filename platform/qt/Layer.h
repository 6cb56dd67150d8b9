#pragma once

#include <optional>

#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QPointF>

class QWidget;

namespace platform {

// What a phone view keeps on its layer, for any widget: a background painted with rounded corners,
// a border, clipping of the content to the (rounded) bounds or to a mask path, and a shadow. The
// background and border are painted under the widget's own content; a shadow is a drop-shadow
// effect, which takes the widget's one graphics-effect slot (see setViewAlpha).
class Layer final : public QObject {
 public:
  // The layer of `widget`, made on first use; it lives as long as the widget.
  static Layer& of(QWidget& widget);
  // The layer of `widget` when it has one.
  static const Layer* find(const QWidget& widget);

  std::optional<QColor> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<QColor> color);

  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);

  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);

  std::optional<QColor> borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<QColor> color);

  // Clips the content (children included) to the bounds rounded by the corner radius.
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool clip);

  // Clips the content to `path` (widget coordinates), as a shape-layer mask; none removes it.
  const std::optional<QPainterPath>& maskPath() const { return maskPath_; }
  void setMaskPath(std::optional<QPainterPath> path);

  std::optional<QColor> shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<QColor> color);
  QPointF shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(QPointF offset);
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float opacity);
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double radius);
  // Kept for callers that read it back; the drop shadow follows the widget's own shape.
  const std::optional<QPainterPath>& shadowPath() const { return shadowPath_; }
  void setShadowPath(std::optional<QPainterPath> path) { shadowPath_ = std::move(path); }
  // Kept for callers that read them back; Qt renders effects off-screen anyway.
  bool shouldRasterize() const { return shouldRasterize_; }
  void setShouldRasterize(bool rasterize) { shouldRasterize_ = rasterize; }
  double rasterizationScale() const { return rasterizationScale_; }
  void setRasterizationScale(double scale) { rasterizationScale_ = scale; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit Layer(QWidget& widget);
  void paint();
  void updateClip();
  void updateShadow();

  QWidget& widget_;
  std::optional<QColor> backgroundColor_;
  double cornerRadius_ = 0;
  double borderWidth_ = 0;
  std::optional<QColor> borderColor_ = QColor(Qt::black);
  bool masksToBounds_ = false;
  std::optional<QPainterPath> maskPath_;
  std::optional<QColor> shadowColor_ = QColor(Qt::black);
  QPointF shadowOffset_{0, -3};
  float shadowOpacity_ = 0;
  double shadowRadius_ = 3;
  std::optional<QPainterPath> shadowPath_;
  bool shouldRasterize_ = false;
  double rasterizationScale_ = 1;
};

}  // namespace platform
