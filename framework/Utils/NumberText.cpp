#include "Utils/NumberText.h"

#include <charconv>
#include <cmath>

namespace vantelle {

std::string integerText(std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

std::string doubleText(double value) {
  char digits[64];
  // Plain digits for everyday magnitudes (1000000.0 rather than 1e+06), exponents beyond them.
  const double magnitude = std::fabs(value);
  const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
  const auto result = plain ? std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed)
                            : std::to_chars(digits, digits + sizeof digits, value);
  std::string text(digits, result.ptr);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace vantelle
