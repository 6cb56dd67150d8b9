#pragma once

#include <QFont>

namespace vantelle {

// The system font at `points` (one point is one pixel at scale 1) with `weight`.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

// The shared fonts of 13 and 14 points.
QFont f13();
QFont f14();

}  // namespace vantelle
