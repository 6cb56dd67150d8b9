#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vantelle {

// A face in a font file.
struct FontFace {
  std::filesystem::path file;  // the font file
  int index = 0;               // the face within it (a collection holds several)
};

// The installed face fontconfig prefers for `family` (a name or a generic family such as
// "sans-serif") when writing `language` (e.g. "th", "zh-cn"); none when no installed face covers the
// language, so that text is never drawn in a face without its letters.
std::optional<FontFace> matchFont(std::string_view family, std::string_view language);

}  // namespace vantelle
