#pragma once

// The seeds a ground-truth table sweeps: the first few by default, others chosen through an
// environment variable, so that rules tuned on the default seeds can be tried on seeds they were not
// set on without editing a test.

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

// No range sweeps more seeds than this: a longer one is a typing error, not a sweep anyone waits for.
inline constexpr std::uint64_t kMaxSweep = 10000;

// The seeds the environment variable `variable` names: a comma-separated list of seeds and ranges
// ("1-9", "4,7", "1-3,11"); `fallback` when it is unset. Anything else is an error naming the
// variable, never a silently shorter sweep.
inline std::vector<std::uint64_t> seedsFrom(const char* variable, std::vector<std::uint64_t> fallback) {
  const char* text = std::getenv(variable);
  if (text == nullptr) return fallback;
  std::vector<std::uint64_t> chosen;
  const auto bad = [&] {
    return std::invalid_argument(std::string(variable) + ": expected seeds such as 1-9 or 4,7, got \"" + text + "\"");
  };
  // A number starts with a digit: strtoull alone would take a sign or a space, and would read one
  // too large as the largest it can hold.
  const auto number = [&](const char* p, char** end) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) throw bad();
    errno = 0;
    const unsigned long long n = std::strtoull(p, end, 10);
    if (errno == ERANGE) throw bad();
    return static_cast<std::uint64_t>(n);
  };
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    const std::uint64_t first = number(p, &end);
    std::uint64_t last = first;
    if (*end == '-') {
      last = number(end + 1, &end);
      if (last < first || last - first >= kMaxSweep) throw bad();
    }
    for (std::uint64_t i = 0; i <= last - first; ++i) chosen.push_back(first + i);
    if (*end == ',') ++end;
    else if (*end != '\0') throw bad();
    p = end;
  }
  if (chosen.empty()) throw bad();
  return chosen;
}

}  // namespace test_support
