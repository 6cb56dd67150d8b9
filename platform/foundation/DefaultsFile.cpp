#include "platform/foundation/DefaultsFile.h"

#include <array>
#include <cmath>
#include <limits>

#include "json/BoundedJson.h"

namespace platform {
namespace {

using nlohmann::json;

// The kind names in the order of DefaultsValue's alternatives.
constexpr std::array<std::string_view, 6> kKinds = {"string", "integer", "double", "bool", "bytes", "json"};
static_assert(kKinds.size() == std::variant_size_v<DefaultsValue>);

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encodeBase64(const DefaultsBytes& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (n > 1) group |= std::uint32_t{bytes[i + 1]} << 8;
    if (n > 2) group |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) {
      text += k <= n ? kBase64Alphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return text;
}

// Strict: whole groups of four, padding only at the end.
std::optional<DefaultsBytes> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  DefaultsBytes bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t padding = 0;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      std::uint32_t sextet = 0;
      if (c == '=' && last && k >= 2) {
        ++padding;
      } else {
        const auto pos = kBase64Alphabet.find(c);
        if (pos == std::string_view::npos || padding > 0) return std::nullopt;
        sextet = static_cast<std::uint32_t>(pos);
      }
      group = (group << 6) | sextet;
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

// Numbers must be finite (JSON has no other) and binary values are not JSON at all.
bool hasOnlyJsonNumbers(const json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_binary()) return false;
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (!hasOnlyJsonNumbers(item)) return false;
    }
  }
  return true;
}

// The writer rejects texts that are not valid UTF-8; find out now rather than at the next write.
bool hasOnlyUtf8Texts(const json& value) {
  try {
    (void)value.dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

json encodeValue(const DefaultsValue& value) {
  switch (value.index()) {
    case 0: return std::get<std::string>(value);
    case 1: return std::get<std::int64_t>(value);
    case 2: return std::get<double>(value);
    case 3: return std::get<bool>(value);
    case 4: return encodeBase64(std::get<DefaultsBytes>(value));
    default: return std::get<json>(value);
  }
}

std::optional<DefaultsValue> decodeValue(std::string_view kind, const json& v) {
  if (kind == "string" && v.is_string()) return v.get<std::string>();
  if (kind == "integer" && v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
      return std::nullopt;
    }
    return v.get<std::int64_t>();
  }
  if (kind == "double" && v.is_number() && std::isfinite(v.get<double>())) return v.get<double>();
  if (kind == "bool" && v.is_boolean()) return v.get<bool>();
  if (kind == "bytes" && v.is_string()) {
    if (auto bytes = decodeBase64(v.get_ref<const std::string&>())) return std::move(*bytes);
    return std::nullopt;
  }
  if (kind == "json") return DefaultsValue(std::in_place_type<json>, v);
  return std::nullopt;
}

}  // namespace

bool isStorable(const DefaultsValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return hasOnlyUtf8Texts(*text);
  if (const auto* number = std::get_if<double>(&value)) return std::isfinite(*number);
  if (const auto* document = std::get_if<json>(&value)) {
    return hasOnlyJsonNumbers(*document) && hasOnlyUtf8Texts(*document);
  }
  return true;
}

bool isStorableKey(std::string_view key) { return hasOnlyUtf8Texts(json(key)); }

std::string encodeDefaults(const DefaultsValues& values) {
  json file = json::object();
  for (const auto& [key, value] : values) {
    file[key] = json::object({{std::string(kKinds[value.index()]), encodeValue(value)}});
  }
  return file.dump(2) + "\n";
}

DecodedDefaults decodeDefaults(std::string_view text) {
  const auto parsed = bounded_json::parse(text);
  if (!parsed.value) return {std::nullopt, "not JSON text within limits: " + parsed.error};
  const json& file = *parsed.value;
  if (!file.is_object()) return {std::nullopt, "not a JSON object"};
  DefaultsValues values;
  for (const auto& [key, entry] : file.items()) {
    if (!entry.is_object() || entry.size() != 1) {
      return {std::nullopt, "\"" + key + "\" is not an object with exactly one member"};
    }
    const auto& kind = entry.begin().key();
    auto value = decodeValue(kind, entry.begin().value());
    if (!value) return {std::nullopt, "\"" + key + "\" holds no valid value of kind \"" + kind + "\""};
    values.emplace(key, std::move(*value));
  }
  return {std::move(values), {}};
}

}  // namespace platform
