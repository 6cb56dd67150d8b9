#pragma once

#include <cstdint>
#include <string>

namespace vantelle {

// `value` in decimal, with a minus sign when negative.
std::string integerText(std::int64_t value);

// The shortest decimal text that reads back to `value`, with ".0" on integral values: "45.0", "0.3",
// "1e+20", "nan", "-inf". Independent of the process locale.
std::string doubleText(double value);

// The same for a 32-bit value: the shortest text that reads back to that float (1.1f is "1.1").
std::string floatText(float value);

// `value` rounded to `decimals` places after the point, as "%.*f" writes it in the C locale.
std::string fixedText(double value, int decimals);

}  // namespace vantelle
