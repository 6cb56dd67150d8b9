#pragma once

#include <array>
#include <optional>

#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>

namespace vantelle {

// A 3-D layer transform as the phone composes them: row vectors (p' = p · M), so `a * b` applies
// a first and then b; m[2][3] is the perspective entry m34.
struct Transform3D {
  std::array<std::array<double, 4>, 4> m{};

  static Transform3D identity();
  // The identity with the perspective entry m34 (-0.001 for the tilt guide).
  static Transform3D perspective(double m34);
  // A rotation by `angle` radians about the axis (x, y, z); about z, +x turns towards +y.
  static Transform3D rotation(double angle, double x, double y, double z);
  static Transform3D translation(double tx, double ty, double tz);

  // This transform after a rotation, or after a translation: the rotation or translation applies
  // first (the platform's rotate- and translate-a-transform).
  Transform3D rotated(double angle, double x, double y, double z) const;
  Transform3D translated(double tx, double ty, double tz) const;

  // The point (x, y, z) transformed and divided by its w; none when it lies behind the eye.
  std::optional<QPointF> project(double x, double y, double z = 0) const;

  friend Transform3D operator*(const Transform3D& a, const Transform3D& b);
  friend bool operator==(const Transform3D&, const Transform3D&) = default;
};

// Where a flat layer of `frame` (in its superlayer) appears once its own `transform` has turned it
// about its centre and the superlayer's `sublayerTransform` has turned it about `superCentre`,
// flattened into the superlayer: its corners top-left, top-right, bottom-right, bottom-left; none
// when a corner lies behind the eye.
std::optional<QPolygonF> projectedLayer(const QRectF& frame, const Transform3D& transform, QPointF superCentre,
                                        const Transform3D& sublayerTransform);

// The painter transform that draws the rectangle (0, 0, size) onto `quad`; none for a degenerate quad.
std::optional<QTransform> transformOnto(QSizeF size, const QPolygonF& quad);

}  // namespace vantelle
