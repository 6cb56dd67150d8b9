#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vantelle {

// A record read from JSON text, or why it could not be read.
template <class T>
struct Decoded {
  std::optional<T> value;  // the record; none when the text could not be decoded
  std::string error;       // why not, naming the member, e.g. "maskStyle: expected an integer, found string"
};

// A JSON text, or why none could be written.
struct EncodedJson {
  std::optional<std::string> text;  // compact UTF-8 JSON; none when the value cannot be written
  std::string error;                // why not, naming the member, e.g. "allowPitch: nan is not a JSON number"
};

// The compact text of `value`. Fails on a number JSON cannot carry (NaN or an infinity, which
// nlohmann-json would silently write as null) and on a text that is not valid UTF-8.
EncodedJson writeJson(const nlohmann::json& value);

// The path of the first number in `value` that JSON cannot carry, as writeJson names it; none when all
// are finite.
std::optional<std::string> firstNonFiniteNumber(const nlohmann::json& value);

// `value` as a JSON number written with the fewest digits that read back to the same float (0.1f as 0.1
// rather than 0.10000000149011612). Non-finite values stay non-finite, so writing them fails.
nlohmann::json floatJson(float value);

}  // namespace vantelle
