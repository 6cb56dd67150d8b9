#include "Utils/NumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vantelle {

std::string integerText(std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

namespace {

// Shortest round-trip text of `value` in its own precision.
template <class Real>
std::string shortestText(Real value) {
  char digits[64];
  // Plain digits for everyday magnitudes (1000000.0 rather than 1e+06), exponents beyond them.
  const Real magnitude = std::fabs(value);
  const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
  const auto result = plain ? std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed)
                            : std::to_chars(digits, digits + sizeof digits, value);
  std::string text(digits, result.ptr);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string doubleText(double value) { return shortestText(value); }

std::string floatText(float value) { return shortestText(value); }

std::string fixedText(double value, int decimals) {
  char digits[512];  // enough for DBL_MAX in fixed notation
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  return result.ec == std::errc() ? std::string(digits, result.ptr) : doubleText(value);
}

}  // namespace vantelle
