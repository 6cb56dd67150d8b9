#include "Utils/JsonCoding.h"

#include <charconv>
#include <cmath>

#include "Utils/NumberText.h"

namespace vantelle {
namespace {

// The first non-finite number under `value`: its path and its text.
struct NonFinite {
  std::string path;  // e.g. "pair[0].homography[2]"; empty for the value itself
  std::string text;  // "nan", "inf" or "-inf"
};

std::optional<NonFinite> findNonFinite(const nlohmann::json& value, const std::string& path) {
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) return NonFinite{path, doubleText(number)};
  } else if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      if (auto found = findNonFinite(member, path.empty() ? name : path + "." + name)) return found;
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto found = findNonFinite(value[i], path + "[" + integerText(static_cast<std::int64_t>(i)) + "]"))
        return found;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> firstNonFiniteNumber(const nlohmann::json& value) {
  if (auto found = findNonFinite(value, "")) return found->path;
  return std::nullopt;
}

EncodedJson writeJson(const nlohmann::json& value) {
  if (auto found = findNonFinite(value, "")) {
    const std::string where = found->path.empty() ? "" : found->path + ": ";
    return {std::nullopt, where + found->text + " is not a JSON number"};
  }
  try {
    return {value.dump(), ""};
  } catch (const nlohmann::json::type_error& error) {  // a text that is not valid UTF-8
    return {std::nullopt, error.what()};
  }
}

nlohmann::json floatJson(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  double wide = 0;
  std::from_chars(digits, written.ptr, wide);
  return wide;
}

}  // namespace vantelle
