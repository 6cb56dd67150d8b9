/*
 * Adds a background, border, clip and shadow to an existing widget without subclassing it. The
 * layer is a named child object that filters the widget's events, painting ahead of the widget's
 * own handler and refreshing the rounded clip on resize. Background and border changes only need a
 * repaint, while clip settings rebuild the widget's mask and shadow settings update its graphics
 * effect.
 */
#include "platform/qt/Layer.h"

#include <algorithm>

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QRegion>
#include <QWidget>

namespace platform {
namespace {

constexpr const char* kLayerName = "platform::Layer";

// The bounds with corners of `radius`, never more than half the shorter side.
QPainterPath roundedBounds(const QRectF& bounds, double radius) {
  QPainterPath path;
  // A radius of 30 on a 40x20 widget is cut to 10; a negative one, which the border's inset can
  // produce, becomes 0.
  const double r = std::clamp(radius, 0.0, std::min(bounds.width(), bounds.height()) / 2);
  path.addRoundedRect(bounds, r, r);
  return path;
}

}  // namespace

Layer::Layer(QWidget& widget) : QObject(&widget), widget_(widget) {
  setObjectName(kLayerName);
  widget.installEventFilter(this);
}

Layer& Layer::of(QWidget& widget) {
  if (const Layer* layer = find(widget)) return const_cast<Layer&>(*layer);
  // Not leaked: the constructor makes the widget its parent, which deletes it.
  return *new Layer(widget);
}

const Layer* Layer::find(const QWidget& widget) {
  // Direct children only, or a nested widget's layer could be taken for this widget's own.
  return dynamic_cast<const Layer*>(widget.findChild<QObject*>(kLayerName, Qt::FindDirectChildrenOnly));
}

void Layer::setBackgroundColor(std::optional<QColor> color) {
  backgroundColor_ = color;
  widget_.update();
}

void Layer::setCornerRadius(double radius) {
  cornerRadius_ = std::max(radius, 0.0);
  // The radius shapes the mask as well as the painted background.
  updateClip();
  widget_.update();
}

void Layer::setBorderWidth(double width) {
  borderWidth_ = std::max(width, 0.0);
  widget_.update();
}

void Layer::setBorderColor(std::optional<QColor> color) {
  borderColor_ = color;
  widget_.update();
}

void Layer::setMasksToBounds(bool clip) {
  masksToBounds_ = clip;
  updateClip();
}

void Layer::setMaskPath(std::optional<QPainterPath> path) {
  maskPath_ = std::move(path);
  updateClip();
}

void Layer::setShadowColor(std::optional<QColor> color) {
  shadowColor_ = color;
  updateShadow();
}

void Layer::setShadowOffset(QPointF offset) {
  shadowOffset_ = offset;
  updateShadow();
}

void Layer::setShadowOpacity(float opacity) {
  shadowOpacity_ = std::clamp(opacity, 0.0f, 1.0f);
  updateShadow();
}

void Layer::setShadowRadius(double radius) {
  shadowRadius_ = std::max(radius, 0.0);
  updateShadow();
}

bool Layer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &widget_) {
    if (event->type() == QEvent::Paint) paint();
    // Only the rounded bounds depend on the size; a mask path stays in fixed widget coordinates.
    if (event->type() == QEvent::Resize && masksToBounds_) updateClip();
  }
  // Letting the event through is what makes the widget paint its content over the background.
  return false;
}

// Runs inside the widget's paint event, before the widget paints its own content.
void Layer::paint() {
  const bool border = borderWidth_ > 0 && borderColor_ && borderColor_->alpha() > 0;
  if (!backgroundColor_ && !border) return;
  QPainter painter(&widget_);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = widget_.rect();
  if (backgroundColor_) painter.fillPath(roundedBounds(bounds, cornerRadius_), *backgroundColor_);
  if (border) {
    // Inside the bounds, as a layer draws it.
    const double half = borderWidth_ / 2;
    QPen pen(*borderColor_, borderWidth_);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on its path, so both rectangle and radius shrink by half the width:
    // radius 8 with width 2 draws at radius 7, and its outer edge meets the background's.
    painter.drawPath(roundedBounds(bounds.adjusted(half, half, -half, -half), cornerRadius_ - half));
  }
}

void Layer::updateClip() {
  std::optional<QRegion> clip;
  // With square corners no mask is needed, since Qt already clips a widget and its children to its
  // rectangle.
  if (masksToBounds_ && cornerRadius_ > 0) {
    clip = QRegion(roundedBounds(widget_.rect(), cornerRadius_).toFillPolygon().toPolygon());
  }
  if (maskPath_) {
    const QRegion mask(maskPath_->toFillPolygon().toPolygon());
    // With both clips set, only what lies inside both stays visible.
    clip = clip ? clip->intersected(mask) : mask;
  }
  if (clip) {
    widget_.setMask(*clip);
  } else {
    widget_.clearMask();
  }
}

void Layer::updateShadow() {
  // The cast gives null for another kind of effect, so turning the shadow off leaves that effect
  // in place.
  auto* shadow = dynamic_cast<QGraphicsDropShadowEffect*>(widget_.graphicsEffect());
  if (shadowOpacity_ <= 0 || !shadowColor_) {
    if (shadow) widget_.setGraphicsEffect(nullptr);
    return;
  }
  if (!shadow) {
    shadow = new QGraphicsDropShadowEffect;
    // The widget takes ownership and deletes any effect it had before.
    widget_.setGraphicsEffect(shadow);
  }
  QColor color = *shadowColor_;
  // Opacity scales the colour's own alpha: 0.5 at opacity 0.4 gives 0.2.
  color.setAlphaF(color.alphaF() * shadowOpacity_);
  shadow->setColor(color);
  shadow->setOffset(shadowOffset_);
  // A layer's shadow radius is about half the blur extent Qt's radius names.
  shadow->setBlurRadius(2 * shadowRadius_);
}

}  // namespace platform
