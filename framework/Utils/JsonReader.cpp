#include "Utils/JsonReader.h"

#include <cmath>
#include <limits>

namespace vantelle {

void failJsonRead(const std::string& path, std::string_view problem) {
  throw JsonReadError(path.empty() ? std::string(problem) : path + ": " + std::string(problem));
}

namespace {

[[noreturn]] void expected(const nlohmann::json& value, const std::string& path, const char* kind) {
  failJsonRead(path, std::string("expected ") + kind + ", found " + value.type_name());
}

}  // namespace

void readJson(const nlohmann::json& value, const std::string& path, bool& out) {
  if (!value.is_boolean()) expected(value, path, "a boolean");
  out = value.get<bool>();
}

void readJson(const nlohmann::json& value, const std::string& path, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      failJsonRead(path, "integer out of range");
    }
  } else if (value.is_number_float()) {
    failJsonRead(path, "expected an integer, found a number with a fraction or an exponent");
  } else if (!value.is_number_integer()) {
    expected(value, path, "an integer");
  }
  out = value.get<std::int64_t>();
}

void readJson(const nlohmann::json& value, const std::string& path, double& out) {
  if (!value.is_number()) expected(value, path, "a number");
  out = value.get<double>();
}

void readJson(const nlohmann::json& value, const std::string& path, float& out) {
  double wide = 0;
  readJson(value, path, wide);
  if (std::isfinite(wide) && std::fabs(wide) > std::numeric_limits<float>::max()) {
    failJsonRead(path, "number out of range for a 32-bit float");
  }
  out = static_cast<float>(wide);
}

void readJson(const nlohmann::json& value, const std::string& path, std::string& out) {
  if (!value.is_string()) expected(value, path, "a string");
  out = value.get<std::string>();
}

JsonObjectReader::JsonObjectReader(const nlohmann::json& value, std::string path)
    : object_(value), path_(std::move(path)) {
  if (!value.is_object()) expected(value, path_, "an object");
}

const nlohmann::json* JsonObjectReader::find(std::string_view name) const {
  const auto member = object_.find(name);
  if (member == object_.end() || member->is_null()) return nullptr;
  return &*member;
}

std::string JsonObjectReader::pathOf(std::string_view name) const {
  return path_.empty() ? std::string(name) : path_ + "." + std::string(name);
}

}  // namespace vantelle
