#pragma once

#include <cstdint>
#include <string>

namespace vantelle {

// `value` in decimal, with a minus sign when negative.
std::string integerText(std::int64_t value);

// The shortest decimal text that reads back to `value`, with ".0" on integral values: "45.0", "0.3",
// "1e+20", "nan", "-inf". Independent of the process locale.
std::string doubleText(double value);

}  // namespace vantelle
