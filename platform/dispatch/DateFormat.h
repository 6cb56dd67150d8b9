#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/dispatch/TimeZone.h"

namespace platform {

// Writes `time` as local time in `zone` by a date pattern of the phone platform's kind,
// e.g. "yyyy.MM.dd HH:mm:ss.SSS" or "MMddHHmmss". Letters: y (year; "yy" its last two
// digits), M (month), d (day), H (hour 0-23), m (minute), s (second), S (fraction of a
// second, as many digits as letters, at most 9, truncated). Runs are zero-padded to their
// length; every other character except letters and the quote is copied as it is.
// Throws std::invalid_argument for any other letter, a quote, a textual month ("MMM")
// or more than nine S. Digits are ASCII whatever the locale.
std::string formatDate(std::chrono::system_clock::time_point time, const TimeZone& zone,
                       std::string_view pattern);

}  // namespace platform
