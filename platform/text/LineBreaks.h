#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One user-perceived character (an extended grapheme cluster) of a text, with what a line breaker
// needs to know about it.
struct TextCluster {
  std::string text;          // its UTF-8 bytes
  char32_t first = 0;        // its first code point
  bool space = false;        // a space (U+0020), which a line end drops
  bool newline = false;      // a forced line break ("\n" or "\r\n")
  bool breakBefore = false;  // a line may break before it
};

// `text` as clusters with ICU's line-break opportunities: after spaces, between ideographs, and at
// dictionary word boundaries in Thai and Myanmar, which are written without spaces. None when `text`
// is not UTF-8 (ICU would read bad bytes as U+FFFD; such a text is refused instead).
std::optional<std::vector<TextCluster>> textClusters(std::string_view text);

}  // namespace platform
