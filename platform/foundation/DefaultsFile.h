#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/DefaultsValue.h"

namespace platform {

// The defaults file's text: one JSON object with a member per key, each an object with exactly one
// member that names the value's kind and holds the value:
//   {"VantelleLanguage": {"integer": 2}, "SDK_CrashReport": {"bytes": "eyJ0..."}}
// Kinds: "string", "integer" (64-bit), "double", "bool", "bytes" (standard base64 with padding), "json".

// True when `value` can be written as JSON text and read back unchanged: its texts are valid UTF-8
// and its numbers finite.
bool isStorable(const DefaultsValue& value);

// True when `key` can be written as a member name (valid UTF-8).
bool isStorableKey(std::string_view key);

// The file text for `values`, which must all be storable.
std::string encodeDefaults(const DefaultsValues& values);

// The result of reading a defaults file's text.
struct DecodedDefaults {
  std::optional<DefaultsValues> values;  // the values; none when the text is not a defaults file
  std::string problem;                   // why not, for people; empty on success
};

// Reads a text made by encodeDefaults; any other text gives no values and the first problem found.
DecodedDefaults decodeDefaults(std::string_view text);

}  // namespace platform
