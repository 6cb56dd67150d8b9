#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace lindqor {

// A flat JSON object read into texts by key: the engine's tuning source.
// Strings stay as they are, integers are written in decimal, floating-point
// numbers in fixed notation with six decimals, booleans as "true"/"false";
// null, objects and arrays are skipped with a line on standard error.
class Configurator {
 public:
  // Reads the JSON file at `path`; see readConfigFile.
  explicit Configurator(const std::string& path);
  // Reads `length` bytes of JSON text; see readConfigBuffer.
  Configurator(const unsigned char* bytes, size_t length);

  // Adds the members of the JSON file at `path`. An unopenable file leaves the
  // map unchanged; a syntax error throws nlohmann::json::exception, nesting
  // deeper than bounded_json::kMaxDepth bounded_json::TooDeep.
  void readConfigFile(const std::string& path);
  // Adds the members of a JSON text in memory; text bounded_json::parse refuses
  // is written to standard error and leaves the map unchanged.
  void readConfigBuffer(const unsigned char* bytes, size_t length);

  // Text of `key`, or "" when it is absent.
  std::string getValue(const std::string& key) const;
  std::string operator[](const std::string& key) const { return getValue(key); }
  bool contains(const std::string& key) const { return values_.count(key) != 0; }
  // All keys in byte-wise order.
  std::vector<std::string> getKeys() const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace lindqor
