#pragma once

#include <string>
#include <string_view>

namespace vantelle {

// The two steps of the flow screen's first-use tip: the brightness control, then the zoom buttons.
enum class TipStep { brightness, zoom };

// The localization keys of a step's message and of its step button's title ("next", "back").
std::string_view messageKey(TipStep step);
std::string_view nextButtonTitleKey(TipStep step);

// The texts of those keys in the current interface language.
std::string message(TipStep step);
std::string nextButtonTitle(TipStep step);

// The other step.
constexpr TipStep toggled(TipStep step) { return step == TipStep::brightness ? TipStep::zoom : TipStep::brightness; }

// The length of the dashed pointer line right of a bubble at most 240 pt wide, on a view
// `superViewWidth` points wide (whole points, rounded down).
constexpr int dashLineLength(int superViewWidth) { return (superViewWidth - 240) / 2; }

}  // namespace vantelle
