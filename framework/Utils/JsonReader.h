#pragma once

// Reading the foundation's records from JSON, member by member, by one set of rules:
// integers accept JSON integers within their range (not 45.0, not booleans); doubles any JSON number;
// floats any JSON number within their range; texts and booleans only themselves. A mismatch throws
// JsonReadError naming the member's path; decodeJson and decodeJsonText turn it and every parse failure
// into Decoded::error, so no exception leaves a decoder.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/JsonCoding.h"
#include "Utils/NumberText.h"
#include "json/BoundedJson.h"

namespace vantelle {

// A JSON value that does not have the form of the record read from it.
class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws JsonReadError: "<path>: <problem>".
[[noreturn]] void failJsonRead(const std::string& path, std::string_view problem);

// Each readJson fills `out` from `value` or throws JsonReadError naming `path`.
void readJson(const nlohmann::json& value, const std::string& path, bool& out);
void readJson(const nlohmann::json& value, const std::string& path, std::int64_t& out);
void readJson(const nlohmann::json& value, const std::string& path, double& out);
void readJson(const nlohmann::json& value, const std::string& path, float& out);
void readJson(const nlohmann::json& value, const std::string& path, std::string& out);

// Reads a JSON array element by element.
template <class T>
void readJson(const nlohmann::json& value, const std::string& path, std::vector<T>& out) {
  if (!value.is_array()) failJsonRead(path, std::string("expected an array, found ") + value.type_name());
  std::vector<T> elements(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    readJson(value[i], path + "[" + integerText(static_cast<std::int64_t>(i)) + "]", elements[i]);
  }
  out = std::move(elements);
}

// Reads a JSON object into a map from member name to value, member by member.
template <class T, class Compare>
void readJson(const nlohmann::json& value, const std::string& path, std::map<std::string, T, Compare>& out) {
  if (!value.is_object()) failJsonRead(path, std::string("expected an object, found ") + value.type_name());
  std::map<std::string, T, Compare> entries;
  for (const auto& [name, member] : value.items()) {
    readJson(member, path.empty() ? name : path + "." + name, entries[name]);
  }
  out = std::move(entries);
}

// The members of one JSON object.
class JsonObjectReader {
 public:
  // Throws JsonReadError when `value` is not an object.
  JsonObjectReader(const nlohmann::json& value, std::string path);

  // Reads member `name` into `out` when it is present and not null; otherwise leaves `out` as it is.
  template <class T>
  void optional(std::string_view name, T& out) const {
    if (const auto* member = find(name)) readJson(*member, pathOf(name), out);
  }

  // Reads member `name` when present and not null; otherwise `out` becomes empty.
  template <class T>
  void optional(std::string_view name, std::optional<T>& out) const {
    out.reset();
    if (const auto* member = find(name)) readJson(*member, pathOf(name), out.emplace());
  }

  // Reads member `name`, which must be present (null is a value of the wrong type).
  template <class T>
  void required(std::string_view name, T& out) const {
    const auto member = object_.find(name);
    if (member == object_.end()) failJsonRead(pathOf(name), "missing");
    readJson(*member, pathOf(name), out);
  }

 private:
  const nlohmann::json* find(std::string_view name) const;  // none when absent or null
  std::string pathOf(std::string_view name) const;

  const nlohmann::json& object_;
  std::string path_;  // the object's own path; empty at the top
};

// Reads a T from `value` with the readJson found beside T; a JsonReadError becomes the result's error.
template <class T>
Decoded<T> decodeJson(const nlohmann::json& value) {
  try {
    T record;
    readJson(value, "", record);
    return {std::move(record), ""};
  } catch (const JsonReadError& error) {
    return {std::nullopt, error.what()};
  }
}

// Parses `text` within the limits of bounded_json::parse and reads a T from it; every failure (syntax,
// a number beyond a double, nesting too deep, a member of the wrong form) becomes the result's error.
template <class T>
Decoded<T> decodeJsonText(std::string_view text) {
  auto parsed = bounded_json::parse(text);
  if (!parsed.value) return {std::nullopt, std::move(parsed.error)};
  return decodeJson<T>(*parsed.value);
}

}  // namespace vantelle
