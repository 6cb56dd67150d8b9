#pragma once

// The layout behind ImageUtils::addWatermark, for the framework; not part of its interface.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantelle {

// The lines addWatermark writes `text` in when they may be `maxWidth` pixels wide: broken at forced
// line breaks and ICU's line-break opportunities, and inside a word only when the word alone is too
// wide; spaces that end a line are dropped. None when `text` is not UTF-8 or a face it needs is not
// installed.
std::optional<std::vector<std::string>> watermarkLines(std::string_view text, int maxWidth);

}  // namespace vantelle
