#pragma once

// The raw crash record the crash handlers leave in a file for the next start; not part of the
// framework's interface. Its text form:
//   "vantelle-crash 1\n", then "signal <n>\n" or "exception\n", "time <seconds since 1970>\n",
//   "zoom <bits of the 32-bit ratio>\n", "size <width> <height>\n", for an exception
//   "name <length>\n<bytes>\n" and optionally "reason <length>\n<bytes>\n", for a signal
//   "stack\n" followed by the call-stack lines up to the end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantelle::crash_record {

// A raw record read back.
struct RawCrash {
  std::optional<int> signal;                           // the signal; none for an exception
  std::optional<std::string> name;                     // the exception's name
  std::optional<std::string> reason;                   // the exception's reason, when it had one
  std::optional<std::vector<std::string>> stackTrace;  // innermost first; signals only
  std::int64_t time = 0;                               // seconds since 1970, within the system clock
  float zoomRatio = 1;                                 // Constants::zoomRatio() then
  std::int32_t width = 0;                              // Constants::activeResolutionDimensions() then
  std::int32_t height = 0;
};

// Replaces the content of `fd` with the record of signal `number`, with the call stack of the
// calling thread. Async-signal-safe once prepare() has run.
void writeSignalRecord(int fd, int number) noexcept;

// Replaces the content of `fd` with the record of an uncaught exception.
void writeExceptionRecord(int fd, std::string_view name, std::optional<std::string_view> reason) noexcept;

// Does once, outside any handler, what the first call-stack capture would otherwise do inside one
// (loading the unwinder).
void prepare();

// The record in `text`; none when it is not one (a field cut short or claiming more bytes than follow,
// a time before 1970 or beyond what the system clock holds included).
std::optional<RawCrash> parse(std::string_view text);

}  // namespace vantelle::crash_record
