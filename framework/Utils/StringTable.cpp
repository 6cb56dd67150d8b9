#include "Utils/StringTable.h"

#include <charconv>
#include <cstdio>

#include "Utils/NumberText.h"
#include "platform/foundation/Files.h"

namespace vantelle {
namespace {

// A syntax error at the reader's line.
struct SyntaxError {
  std::string message;
};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

class StringsReader {
 public:
  explicit StringsReader(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  int line() const { return line_; }

  // Skips white space and comments; false at the end of the text.
  bool skipToToken() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (text_.substr(pos_).starts_with("//")) {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (text_.substr(pos_).starts_with("/*")) {
        const auto end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) throw SyntaxError{"unterminated comment"};
        countLines(pos_, end);
        pos_ = end + 2;
      } else {
        return true;
      }
    }
    return false;
  }

  void expect(char c, const char* what) {
    if (!skipToToken() || text_[pos_] != c) throw SyntaxError{std::string("expected ") + what};
    ++pos_;
  }

  std::string quoted(const char* what) {
    if (!skipToToken() || text_[pos_] != '"') throw SyntaxError{std::string("expected ") + what};
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) throw SyntaxError{"unterminated text"};
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c == '\n') ++line_;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) throw SyntaxError{"unterminated text"};
      const char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '\'': out.push_back(e); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case '0': out.push_back('\0'); break;
        case 'u':
        case 'U': appendUtf8(out, codePoint()); break;
        default: throw SyntaxError{std::string("unknown escape \\") + e};
      }
    }
  }

 private:
  void countLines(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) line_ += text_[i] == '\n';
  }

  char16_t hexUnit() {
    unsigned value = 0;
    const char* first = text_.data() + pos_;
    const char* last = first + std::min<std::size_t>(4, text_.size() - pos_);
    const auto result = std::from_chars(first, last, value, 16);
    if (result.ec != std::errc() || result.ptr != first + 4)
      throw SyntaxError{"\\u needs four hexadecimal digits"};
    pos_ += 4;
    return static_cast<char16_t>(value);
  }

  // The code point of a \u escape whose "\u" has been read, joining a surrogate pair.
  char32_t codePoint() {
    const char16_t unit = hexUnit();
    if (unit < 0xD800 || unit > 0xDFFF) return unit;
    if (unit >= 0xDC00 || !text_.substr(pos_).starts_with("\\u"))
      throw SyntaxError{"lone surrogate in \\u escape"};
    pos_ += 2;
    const char16_t low = hexUnit();
    if (low < 0xDC00 || low > 0xDFFF) throw SyntaxError{"lone surrogate in \\u escape"};
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

ParsedStrings parseStrings(std::string_view text) {
  ParsedStrings parsed;
  StringsReader reader(text);
  try {
    while (reader.skipToToken()) {
      auto key = reader.quoted("a quoted key");
      reader.expect('=', "'=' after the key");
      auto value = reader.quoted("a quoted text after '='");
      reader.expect(';', "';' after the text");
      parsed.entries.insert_or_assign(std::move(key), std::move(value));
    }
  } catch (const SyntaxError& error) {
    parsed.error = "line " + integerText(reader.line()) + ": " + error.message;
  }
  return parsed;
}

StringTable StringTable::load(const std::filesystem::path& file) {
  std::string text;
  if (platform::readFile(file, text)) return StringTable({});
  auto parsed = parseStrings(text);
  if (!parsed.error.empty()) {
    const auto report = file.string() + ": " + parsed.error + "\n";
    std::fputs(report.c_str(), stderr);
  }
  return StringTable(std::move(parsed.entries));
}

std::optional<std::string> StringTable::find(std::string_view key) const {
  const auto entry = entries_.find(key);
  if (entry == entries_.end()) return std::nullopt;
  return entry->second;
}

}  // namespace vantelle
