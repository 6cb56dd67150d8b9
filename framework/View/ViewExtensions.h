#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QPainterPath>
#include <QSizeF>

class QWidget;

namespace vantelle {

// The corners of a rectangle, combinable.
enum class RectCorner : unsigned { topLeft = 1, topRight = 2, bottomLeft = 4, bottomRight = 8, all = 15 };
constexpr RectCorner operator|(RectCorner a, RectCorner b) {
  return static_cast<RectCorner>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(RectCorner set, RectCorner corner) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(corner)) != 0;
}

// `rect` with only `corners` rounded by `radius` (in both directions), the others square.
QPainterPath roundedRectPath(const QRectF& rect, RectCorner corners, double radius);

// The view additions of the framework, for any widget, over its layer (platform::Layer).

// Masks the view with its current bounds rounded at `corners`; the mask does not follow later
// size changes.
void roundCorners(QWidget& view, RectCorner corners, double radius);

double cornerRadius(const QWidget& view);
void setCornerRadius(QWidget& view, double radius);
double borderWidth(const QWidget& view);
void setBorderWidth(QWidget& view, double width);
// Opaque black until set; none after none is written.
std::optional<QColor> borderColor(const QWidget& view);
void setBorderColor(QWidget& view, std::optional<QColor> color);

// True when half the shorter side of the bounds equals the corner radius exactly. Writing true
// sets that radius for the current bounds; writing false changes nothing.
bool circleCorner(const QWidget& view);
void setCircleCorner(QWidget& view, bool circle);

std::optional<QColor> shadowColor(const QWidget& view);
void setShadowColor(QWidget& view, std::optional<QColor> color);
QSizeF shadowOffset(const QWidget& view);
void setShadowOffset(QWidget& view, QSizeF offset);
double shadowOpacity(const QWidget& view);
// Held as a 32-bit float, as the layer holds it.
void setShadowOpacity(QWidget& view, double opacity);
double shadowRadius(const QWidget& view);
void setShadowRadius(QWidget& view, double radius);
std::optional<QPainterPath> shadowPath(const QWidget& view);
void setShadowPath(QWidget& view, std::optional<QPainterPath> path);
// The layer's rasterisation flag (it covers the whole layer, not only its shadow) and scale.
bool shadowShouldRasterize(const QWidget& view);
void setShadowShouldRasterize(QWidget& view, bool rasterize);
double shadowRasterizationScale(const QWidget& view);
void setShadowRasterizationScale(QWidget& view, double scale);

bool maskToBounds(const QWidget& view);
void setMaskToBounds(QWidget& view, bool clip);

// The frame's width and height; writing one keeps the origin and the other.
double width(const QWidget& view);
void setWidth(QWidget& view, double width);
double height(const QWidget& view);
void setHeight(QWidget& view, double height);
QSizeF size(const QWidget& view);
// Two frame changes, the width first.
void setSize(QWidget& view, QSizeF size);

// Calls `configurate` with the view when one is given.
void config(QWidget& view, const std::function<void(QWidget&)>& configurate);

}  // namespace vantelle
