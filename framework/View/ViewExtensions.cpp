/*
 * Free functions that read and write a widget's layer properties and size, and build paths with
 * chosen corners rounded. Getters go through fromLayer, which only looks a layer up and answers
 * with the initial value when there is none, while setters write to the layer that Layer::of hands
 * back. Nothing is cached here, so a getter reflects the current state of the widget and its
 * layer. Radii and mask paths derived from a view's size are computed at the moment of the call.
 */
#include "View/ViewExtensions.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <QWidget>

#include "platform/qt/Layer.h"

namespace vantelle {
namespace {

using platform::Layer;

// Rounds to the nearest pixel, where a plain cast would cut 10.9 down to 10; halves go away from
// zero, so 10.5 becomes 11.
int pixels(double points) { return static_cast<int>(std::lround(points)); }

// A layer value of `view`; `fallback`, the layer's initial value, while the view has no layer.
template <class T, class U>
std::decay_t<T> fromLayer(const QWidget& view, T (Layer::*getter)() const, U fallback) {
  using Value = std::decay_t<T>;
  const Layer* layer = Layer::find(view);
  // Both branches are converted to Value so that they share one type: a fallback of int 0 becomes
  // a double, and std::nullopt becomes an empty optional. A getter that returns a reference is
  // copied from here.
  return layer ? Value((layer->*getter)()) : Value(fallback);
}

}  // namespace

// Walks the outline clockwise from the top left, adding an arc at a chosen corner and a plain
// point at the others.
QPainterPath roundedRectPath(const QRectF& rect, RectCorner corners, double radius) {
  // Half the shorter side is the limit at which neighbouring arcs meet. A 100 by 40 rectangle with
  // radius 30 gets 20, which turns its short ends into half circles.
  const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
  // A radius of 0 takes the sharp branch, so no arcs of zero size are added.
  const auto rounded = [&](RectCorner corner) { return contains(corners, corner) && r > 0; };
  QPainterPath path;
  const double d = 2 * r;
  if (rounded(RectCorner::topLeft)) {
    path.moveTo(rect.left(), rect.top() + r);
    // Qt measures arc angles counter-clockwise from three o'clock, and a negative sweep runs
    // clockwise. This arc starts at the left, 180, and ends at the top, 90; the other corners
    // start at 90, 0 and 270 in turn.
    path.arcTo(rect.left(), rect.top(), d, d, 180, -90);
  } else {
    path.moveTo(rect.topLeft());
  }
  if (rounded(RectCorner::topRight)) {
    path.lineTo(rect.right() - r, rect.top());
    path.arcTo(rect.right() - d, rect.top(), d, d, 90, -90);
  } else {
    path.lineTo(rect.topRight());
  }
  if (rounded(RectCorner::bottomRight)) {
    path.lineTo(rect.right(), rect.bottom() - r);
    path.arcTo(rect.right() - d, rect.bottom() - d, d, d, 0, -90);
  } else {
    path.lineTo(rect.bottomRight());
  }
  if (rounded(RectCorner::bottomLeft)) {
    path.lineTo(rect.left() + r, rect.bottom());
    path.arcTo(rect.left(), rect.bottom() - d, d, d, 270, -90);
  } else {
    path.lineTo(rect.bottomLeft());
  }
  // Draws the left edge from the last corner back to the starting point.
  path.closeSubpath();
  return path;
}

// The path is built from the view's bounds at this moment, so call it again after a resize to fit
// the new size.
void roundCorners(QWidget& view, RectCorner corners, double radius) {
  Layer::of(view).setMaskPath(roundedRectPath(QRectF(view.rect()), corners, radius));
}

double cornerRadius(const QWidget& view) { return fromLayer(view, &Layer::cornerRadius, 0); }

void setCornerRadius(QWidget& view, double radius) { Layer::of(view).setCornerRadius(radius); }

double borderWidth(const QWidget& view) { return fromLayer(view, &Layer::borderWidth, 0); }

void setBorderWidth(QWidget& view, double width) { Layer::of(view).setBorderWidth(width); }

std::optional<QColor> borderColor(const QWidget& view) { return fromLayer(view, &Layer::borderColor, QColor(Qt::black)); }

void setBorderColor(QWidget& view, std::optional<QColor> color) { Layer::of(view).setBorderColor(color); }

// An exact comparison works because half of an integer side has an exact double value. A 40 by 60
// view with radius 20 is a circle corner; resized to 50 by 60 with the same radius, it no longer
// is.
bool circleCorner(const QWidget& view) {
  return std::min(view.width(), view.height()) / 2.0 == cornerRadius(view);
}

// The radius is taken from the present size and is not tied to later resizes. Passing false leaves
// the current radius as it is.
void setCircleCorner(QWidget& view, bool circle) {
  if (circle) setCornerRadius(view, std::min(view.width(), view.height()) / 2.0);
}

std::optional<QColor> shadowColor(const QWidget& view) { return fromLayer(view, &Layer::shadowColor, QColor(Qt::black)); }

void setShadowColor(QWidget& view, std::optional<QColor> color) { Layer::of(view).setShadowColor(color); }

QSizeF shadowOffset(const QWidget& view) {
  // The layer holds the offset as a point, while callers see a size: width carries x and height
  // carries y, here and in the setter. The fallback of -3 in y points upwards.
  const QPointF offset = fromLayer(view, &Layer::shadowOffset, QPointF(0, -3));
  return {offset.x(), offset.y()};
}

void setShadowOffset(QWidget& view, QSizeF offset) {
  Layer::of(view).setShadowOffset(QPointF(offset.width(), offset.height()));
}

double shadowOpacity(const QWidget& view) { return fromLayer(view, &Layer::shadowOpacity, 0); }

void setShadowOpacity(QWidget& view, double opacity) {
  // Narrowing to float means that a value such as 0.1 is passed on only approximately.
  Layer::of(view).setShadowOpacity(static_cast<float>(opacity));
}

double shadowRadius(const QWidget& view) { return fromLayer(view, &Layer::shadowRadius, 3); }

void setShadowRadius(QWidget& view, double radius) { Layer::of(view).setShadowRadius(radius); }

// Without a layer, or with no path set on it, the result is empty.
std::optional<QPainterPath> shadowPath(const QWidget& view) { return fromLayer(view, &Layer::shadowPath, std::nullopt); }

void setShadowPath(QWidget& view, std::optional<QPainterPath> path) { Layer::of(view).setShadowPath(std::move(path)); }

bool shadowShouldRasterize(const QWidget& view) { return fromLayer(view, &Layer::shouldRasterize, false); }

void setShadowShouldRasterize(QWidget& view, bool rasterize) { Layer::of(view).setShouldRasterize(rasterize); }

double shadowRasterizationScale(const QWidget& view) { return fromLayer(view, &Layer::rasterizationScale, 1); }

void setShadowRasterizationScale(QWidget& view, double scale) { Layer::of(view).setRasterizationScale(scale); }

bool maskToBounds(const QWidget& view) { return fromLayer(view, &Layer::masksToBounds, false); }

void setMaskToBounds(QWidget& view, bool clip) { Layer::of(view).setMasksToBounds(clip); }

double width(const QWidget& view) { return view.width(); }

// The other side is passed on unchanged; QWidget::resize also keeps the result within the widget's
// minimum and maximum size.
void setWidth(QWidget& view, double width) { view.resize(pixels(width), view.height()); }

double height(const QWidget& view) { return view.height(); }

void setHeight(QWidget& view, double height) { view.resize(view.width(), pixels(height)); }

QSizeF size(const QWidget& view) { return view.size(); }

// This makes two resizes, so the view passes through the new width with the old height, and resize
// handlers may see that step.
void setSize(QWidget& view, QSizeF size) {
  setWidth(view, size.width());
  setHeight(view, size.height());
}

void config(QWidget& view, const std::function<void(QWidget&)>& configurate) {
  // Calling an empty std::function would throw, so an empty one leaves the view untouched.
  if (configurate) configurate(view);
}

}  // namespace vantelle
