#include "Utils/PlaceholderText.h"

#include "Utils/NumberText.h"

namespace vantelle {

PlaceholderValue::PlaceholderValue(std::int64_t value) : text_(integerText(value)) {}

std::string fillPlaceholders(std::string_view format, std::initializer_list<PlaceholderValue> values) {
  std::string text;
  text.reserve(format.size());
  const PlaceholderValue* next = values.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    const char kind = i + 1 < format.size() ? format[i + 1] : '\0';
    if (c != '%' || (kind != 'd' && kind != '@' && kind != '%')) {
      text += c;
      continue;
    }
    ++i;
    if (kind == '%') {
      text += '%';
    } else if (next != values.end()) {
      text += (next++)->text();
    } else {
      text += format.substr(i - 1, 2);
    }
  }
  return text;
}

}  // namespace vantelle
