/*
 * Builds 4 by 4 transforms for row vectors and flattens turned rectangles into quads for a
 * painter. projectedLayer chains the matrices and sends the corners through project, which divides
 * by w; transformOnto then maps a flat rectangle onto such a quad. Both can return none, so a
 * caller has to check before painting.
 */
#include "View/Transform3D.h"

#include <cmath>

namespace vantelle {

Transform3D Transform3D::identity() {
  Transform3D t;
  for (int i = 0; i < 4; ++i) t.m[i][i] = 1;
  return t;
}

// The entry adds z times m34 to w. With -0.001, a point at z = 100 gets w = 0.9, so x = 90 appears
// at 100, nearer and larger.
Transform3D Transform3D::perspective(double m34) {
  Transform3D t = identity();
  t.m[2][3] = m34;
  return t;
}

Transform3D Transform3D::rotation(double angle, double x, double y, double z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  // An axis of length 0 has no direction, and normalising it would divide by zero.
  if (length == 0) return identity();
  x /= length;
  y /= length;
  z /= length;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double k = 1 - c;
  // A quarter turn about z gives c = 0, s = 1 and a first row of {0, 1, 0, 0}, which sends (1, 0)
  // to (0, 1).
  Transform3D t = identity();
  // The usual axis-angle matrix, transposed for row vectors.
  t.m[0] = {x * x * k + c, x * y * k + z * s, x * z * k - y * s, 0};
  t.m[1] = {y * x * k - z * s, y * y * k + c, y * z * k + x * s, 0};
  t.m[2] = {z * x * k + y * s, z * y * k - x * s, z * z * k + c, 0};
  return t;
}

Transform3D Transform3D::translation(double tx, double ty, double tz) {
  Transform3D t = identity();
  t.m[3] = {tx, ty, tz, 1};
  return t;
}

// With row vectors the left factor applies first, so the new rotation goes on the left; swapping
// the factors would turn the already transformed result instead.
Transform3D Transform3D::rotated(double angle, double x, double y, double z) const {
  return rotation(angle, x, y, z) * *this;
}

Transform3D Transform3D::translated(double tx, double ty, double tz) const { return translation(tx, ty, tz) * *this; }

Transform3D operator*(const Transform3D& a, const Transform3D& b) {
  Transform3D product;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      product.m[i][j] = sum;
    }
  }
  return product;
}

std::optional<QPointF> Transform3D::project(double x, double y, double z) const {
  const double v[4] = {x, y, z, 1};
  double out[4] = {};
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; k < 4; ++k) out[j] += v[k] * m[k][j];
  }
  // Written as a negation so that a NaN w is refused along with zero and negative ones.
  if (!(out[3] > 0)) return std::nullopt;
  return QPointF(out[0] / out[3], out[1] / out[3]);
}

std::optional<QPolygonF> projectedLayer(const QRectF& frame, const Transform3D& transform, QPointF superCentre,
                                        const Transform3D& sublayerTransform) {
  const QPointF offset = frame.center() - superCentre;
  // Read left to right: turn about the layer's own centre, move to its place relative to
  // superCentre, apply the sublayer transform about that origin, then move back to superlayer
  // coordinates. A frame centred at (150, 100) with superCentre (100, 100) has the offset (50, 0).
  const Transform3D whole = transform * Transform3D::translation(offset.x(), offset.y(), 0) * sublayerTransform *
                            Transform3D::translation(superCentre.x(), superCentre.y(), 0);
  const double hw = frame.width() / 2;
  const double hh = frame.height() / 2;
  QPolygonF quad;
  // The corners are relative to the layer's centre, and their order must match the source polygon
  // in transformOnto, or the drawing would be flipped or twisted.
  for (const QPointF corner : {QPointF(-hw, -hh), QPointF(hw, -hh), QPointF(hw, hh), QPointF(-hw, hh)}) {
    const auto point = whole.project(corner.x(), corner.y());
    if (!point) return std::nullopt;
    quad << *point;
  }
  return quad;
}

std::optional<QTransform> transformOnto(QSizeF size, const QPolygonF& quad) {
  QTransform transform;
  const QPolygonF source{QPointF(0, 0), QPointF(size.width(), 0), QPointF(size.width(), size.height()),
                         QPointF(0, size.height())};
  if (!QTransform::quadToQuad(source, quad, transform)) return std::nullopt;
  return transform;
}

}  // namespace vantelle
