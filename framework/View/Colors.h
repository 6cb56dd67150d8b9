#pragma once

#include <string_view>

#include <QColor>

#include "Utils/HexColor.h"

namespace vantelle {

// `color` for Qt's painters.
QColor toQColor(const RgbColor& color);

// The opaque colour of a hexadecimal text, read as colorFromHexString reads it ("AF666666" is
// the colour of "666666").
QColor colorFromHex(std::string_view text);

}  // namespace vantelle
