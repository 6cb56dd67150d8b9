#pragma once

// Parsing JSON text that comes from outside the process (files, the host, stored records). Every
// failure is a value or one known exception, and nesting is capped: nlohmann-json parses and destroys
// without recursion, but copying, comparing and writing a value recurse, and so does every reader of
// a record, so a document of a million "[" would overflow the stack of whoever touches it next.

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace bounded_json {

// The deepest nesting of arrays and objects accepted: far more than any record here uses.
inline constexpr int kMaxDepth = 64;

// A document nested deeper than kMaxDepth.
class TooDeep : public std::runtime_error {
 public:
  TooDeep() : std::runtime_error("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels") {}
};

// A parser callback for nlohmann::json::parse that throws TooDeep once nesting passes kMaxDepth.
inline nlohmann::json::parser_callback_t depthGuard() {
  return [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    // `depth` counts the arrays and objects already open around the one starting.
    if (depth >= kMaxDepth && (event == nlohmann::json::parse_event_t::object_start ||
                               event == nlohmann::json::parse_event_t::array_start)) {
      throw TooDeep();
    }
    return true;
  };
}

// A parsed document, or why there is none.
struct Parsed {
  std::optional<nlohmann::json> value;  // none when the text was refused
  std::string error;                    // why, for people; empty on success
};

// Parses `input` (anything nlohmann::json::parse reads: text, a byte range's iterators, a stream).
// Syntax errors, truncated text, invalid UTF-8, numbers beyond a double (1e400) and nesting deeper
// than kMaxDepth give no value and the reason; nothing is thrown but std::bad_alloc.
template <class... Input>
Parsed parse(Input&&... input) {
  try {
    return {nlohmann::json::parse(std::forward<Input>(input)..., depthGuard(), /*allow_exceptions=*/true,
                                  /*ignore_comments=*/false),
            {}};
  } catch (const TooDeep& error) {
    return {std::nullopt, error.what()};
  } catch (const nlohmann::json::exception& error) {
    return {std::nullopt, error.what()};
  }
}

}  // namespace bounded_json
