#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vantelle {

// One value for a placeholder of a localized text: an integer, written in plain decimal, or a text.
class PlaceholderValue {
 public:
  PlaceholderValue(std::int64_t value);  // NOLINT: implicit, so callers list plain values
  PlaceholderValue(int value) : PlaceholderValue(static_cast<std::int64_t>(value)) {}
  PlaceholderValue(std::string_view text) : text_(text) {}
  PlaceholderValue(const char* text) : text_(text) {}
  PlaceholderValue(const std::string& text) : text_(text) {}
  // Fractions have no placeholder in the string tables; format them before.
  PlaceholderValue(double) = delete;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// `format`, a text of the string tables, with each "%d" and "%@" replaced by the next value in
// order and "%%" by "%", independent of the process locale. A placeholder left without a value is
// kept as written, surplus values are ignored and any other "%" is copied as it is.
std::string fillPlaceholders(std::string_view format, std::initializer_list<PlaceholderValue> values);

}  // namespace vantelle
