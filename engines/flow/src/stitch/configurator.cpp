#include "flow/src/stitch/configurator.h"

#include <array>
#include <charconv>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "json/BoundedJson.h"

namespace lindqor {
namespace {

template <typename T, typename... Format>
std::string numberText(T value, Format... format) {
  std::array<char, 400> text;  // room for any double in fixed notation
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value, format...);
  return ec == std::errc() ? std::string(text.data(), end) : std::string();
}

// Integers keep their full value: a value outside 32 bits must fail when it is
// read as a number, not come back wrapped to a plausible one.
void storeMembers(const nlohmann::json& object, std::map<std::string, std::string>& values) {
  if (!object.is_object()) return;
  for (const auto& [key, value] : object.items()) {
    switch (value.type()) {
      case nlohmann::json::value_t::string:
        values[key] = value.get_ref<const std::string&>();
        break;
      case nlohmann::json::value_t::number_integer:
        values[key] = numberText(value.get<int64_t>());
        break;
      case nlohmann::json::value_t::number_unsigned:
        values[key] = numberText(value.get<uint64_t>());
        break;
      case nlohmann::json::value_t::number_float:
        values[key] = numberText(value.get<double>(), std::chars_format::fixed, 6);
        break;
      case nlohmann::json::value_t::boolean:
        values[key] = value.get<bool>() ? "true" : "false";
        break;
      default:
        std::cerr << "Unsupported type for key: " << key << '\n';
        break;
    }
  }
}

}  // namespace

Configurator::Configurator(const std::string& path) { readConfigFile(path); }

Configurator::Configurator(const unsigned char* bytes, size_t length) {
  readConfigBuffer(bytes, length);
}

void Configurator::readConfigFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) {
    std::cerr << "Unable to open config file: " << path << '\n';
    return;
  }
  storeMembers(nlohmann::json::parse(file, bounded_json::depthGuard()), values_);
}

void Configurator::readConfigBuffer(const unsigned char* bytes, size_t length) {
  if (bytes == nullptr) length = 0;
  const auto parsed = bounded_json::parse(bytes, bytes + length);
  if (!parsed.value) {
    std::cerr << parsed.error << '\n';
    return;
  }
  storeMembers(*parsed.value, values_);
}

std::string Configurator::getValue(const std::string& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

std::vector<std::string> Configurator::getKeys() const {
  std::vector<std::string> keys;
  keys.reserve(values_.size());
  for (const auto& entry : values_) keys.push_back(entry.first);
  return keys;
}

}  // namespace lindqor
