#pragma once

#include <string_view>

namespace vantelle {

// An opaque-or-not colour with components from 0 to 1.
struct RgbColor {
  double red = 0;    // 0 to 1
  double green = 0;  // 0 to 1
  double blue = 0;   // 0 to 1
  double alpha = 1;  // 0 to 1

  friend bool operator==(const RgbColor&, const RgbColor&) = default;
};

// The opaque colour of a hexadecimal text such as "7799f8" or "#7799F8": blanks and line breaks
// around it and one leading "#" are skipped, an optional "0x" is accepted, digits are read up to the
// first non-digit (none: 0; more than 32 bits: all ones), and the low 24 bits give red, green and
// blue. So "AF666666" is the opaque colour of its last six digits and "abc" is not expanded.
RgbColor colorFromHexString(std::string_view text);

// The framework's theme colour, "7799f8".
RgbColor mainColor();

}  // namespace vantelle
