#include "CompactJson.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace Retail {
namespace {

template <typename Number, typename... Format>
void appendNumber(std::string& out, Number value, Format... format) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, format...).ptr;
  out.append(buffer, end);
}

void appendString(std::string& out, const std::string& value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto ch = static_cast<unsigned char>(value[i]);
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch <= 0x1f) {
          out += "\\u00";
          out += kHex[ch >> 4];
          out += kHex[ch & 0xf];
        } else if (ch == 0xe2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(value[i + 2]) == 0xa8 ||
                    static_cast<unsigned char>(value[i + 2]) == 0xa9)) {
          // U+2028 and U+2029 are escaped so the text is also valid JavaScript.
          out += static_cast<unsigned char>(value[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += value[i];
        }
    }
  }
  out += '"';
}

void append(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: out += "null"; break;
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Type::number_integer: appendNumber(out, value.get<std::int64_t>()); break;
    case Type::number_unsigned: appendNumber(out, value.get<std::uint64_t>()); break;
    case Type::number_float: {
      const double number = value.get<double>();
      if (std::isfinite(number)) {
        appendNumber(out, number, std::chars_format::general, 17);
      } else {
        out += "null";
      }
      break;
    }
    case Type::string: appendString(out, value.get_ref<const std::string&>()); break;
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) {
          out += ", ";
        }
        first = false;
        append(out, element);
      }
      out += ']';
      break;
    }
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) {
          out += ", ";
        }
        first = false;
        appendString(out, key);
        out += ": ";
        append(out, member);
      }
      out += '}';
      break;
    }
    case Type::binary:
    case Type::discarded:
      throw std::invalid_argument("toCompactJson: a binary or discarded value has no JSON text");
  }
}

}  // namespace

std::string toCompactJson(const nlohmann::json& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace Retail
