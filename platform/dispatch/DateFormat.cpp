#include "platform/dispatch/DateFormat.h"

#include <charconv>
#include <stdexcept>

namespace platform {
namespace {

using namespace std::chrono;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Appends `value` zero-padded to `width` digits.
void appendPadded(std::string& out, long long value, std::size_t width) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  const std::size_t length = static_cast<std::size_t>(end - digits);
  if (value >= 0 && length < width) out.append(width - length, '0');
  out.append(digits, length);
}

[[noreturn]] void refuse(std::string_view pattern, std::string_view why) {
  throw std::invalid_argument("formatDate: " + std::string(why) + " in pattern \"" +
                              std::string(pattern) + "\"");
}

}  // namespace

std::string formatDate(system_clock::time_point time, const TimeZone& zone, std::string_view pattern) {
  const auto local = time + zone.offsetAt(time);
  const auto day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss<nanoseconds> clock{duration_cast<nanoseconds>(local - day)};

  std::string out;
  out.reserve(pattern.size() + 8);
  for (std::size_t i = 0; i < pattern.size();) {
    const char letter = pattern[i];
    if (letter == '\'') refuse(pattern, "quoted text is not supported");
    if (!isAsciiLetter(letter)) {
      out.push_back(letter);
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == letter) ++run;
    switch (letter) {
      case 'y': {
        const int year = static_cast<int>(date.year());
        if (run == 2) appendPadded(out, year % 100, 2);
        else appendPadded(out, year, run);
        break;
      }
      case 'M':
        if (run > 2) refuse(pattern, "textual months are not supported");
        appendPadded(out, static_cast<unsigned>(date.month()), run);
        break;
      case 'd': appendPadded(out, static_cast<unsigned>(date.day()), run); break;
      case 'H': appendPadded(out, clock.hours().count(), run); break;
      case 'm': appendPadded(out, clock.minutes().count(), run); break;
      case 's': appendPadded(out, clock.seconds().count(), run); break;
      case 'S': {
        if (run > 9) refuse(pattern, "more than nine fraction digits");
        long long fraction = clock.subseconds().count();
        for (std::size_t drop = run; drop < 9; ++drop) fraction /= 10;
        appendPadded(out, fraction, run);
        break;
      }
      default: refuse(pattern, std::string("unsupported letter '") + letter + "'");
    }
    i += run;
  }
  return out;
}

}  // namespace platform
