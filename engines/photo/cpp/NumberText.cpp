#include "photo/cpp/NumberText.h"

#include <array>
#include <charconv>

namespace IMS {

std::string decimalText(long long value) {
  std::array<char, 24> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::string shortRealText(double value) {
  // "%g" needs at most sign, 6 digits, point and a 5-character exponent; "-inf" and "nan" fit too.
  std::array<char, 32> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::general, 6);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace IMS
