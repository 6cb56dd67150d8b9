#pragma once

#include <string_view>

namespace vantelle {

// Writes `line` and a line feed to standard output in one piece, so that developer lines printed from
// several threads never interleave. These lines are for people watching the console; nothing reads them.
void printLine(std::string_view line);

}  // namespace vantelle
