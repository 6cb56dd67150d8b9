#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantelle {

// The texts of one "Localizable.strings" table by key.
using StringEntries = std::map<std::string, std::string, std::less<>>;

// What a table's text holds.
struct ParsedStrings {
  StringEntries entries;  // every entry read; up to the first error when there is one
  std::string error;      // the first error, e.g. "line 3: expected '=' after the key"; empty when none
};

// Reads a table in the platform's strings format, UTF-8: entries `"key" = "value";`, block (/* */) and
// line (//) comments, and in quoted texts the escapes \" \\ \' \n \r \t \0 and \uXXXX (surrogate pairs
// joined). A later entry for the same key replaces an earlier one.
ParsedStrings parseStrings(std::string_view text);

// One table, read once.
class StringTable {
 public:
  // The table in `file`; empty when the file cannot be read. A syntax error keeps the entries before it
  // and is written, with the file, to the standard error stream.
  static StringTable load(const std::filesystem::path& file);

  // The text of `key`; none when the table lacks it.
  std::optional<std::string> find(std::string_view key) const;

 private:
  explicit StringTable(StringEntries entries) : entries_(std::move(entries)) {}

  StringEntries entries_;
};

}  // namespace vantelle
