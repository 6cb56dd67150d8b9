#include "View/Colors.h"

namespace vantelle {

QColor toQColor(const RgbColor& color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

QColor colorFromHex(std::string_view text) { return toQColor(colorFromHexString(text)); }

}  // namespace vantelle
