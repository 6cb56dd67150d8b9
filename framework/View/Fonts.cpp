/*
 * Derives fonts from the application font in whole pixels: 13.5 becomes 14, and a size that rounds
 * below 1 becomes 1, since Qt rejects a pixel size of 0.
 */
#include "View/Fonts.h"

#include <cmath>

#include <QApplication>

namespace vantelle {

QFont systemFont(double points, QFont::Weight weight) {
  QFont font = QApplication::font();
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
  font.setWeight(weight);
  return font;
}

QFont f13() { return systemFont(13); }

QFont f14() { return systemFont(14); }

}  // namespace vantelle
