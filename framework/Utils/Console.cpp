#include "Utils/Console.h"

#include <cstdio>
#include <string>

namespace vantelle {

void printLine(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  // One stdio call takes the stream's lock once, so the whole line lands together.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vantelle
