/*
 * Writes a short text record of a crash to an open file descriptor and parses such a record back.
 * The writers use fixed stack buffers and direct system calls instead of building strings, since
 * they run while the process is failing. Writers and parser must agree on the order: header, kind,
 * time, zoom, size, then either the stack or the name and optional reason. prepare belongs before
 * any crash, ahead of writeSignalRecord.
 */
#include "Tools/CrashRecord.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <algorithm>
#include <chrono>
#include <ctime>

#include <execinfo.h>
#include <unistd.h>

#include "Utils/Constants.h"

namespace vantelle::crash_record {
namespace {

// parse rejects text that does not begin with exactly this line, so a change of layout needs a
// change here too.
constexpr std::string_view kHeader = "vantelle-crash 1\n";
constexpr int kMaxFrames = 64;
// The latest time a record is dated by: what the system clock holds (64-bit nanoseconds end in the
// year 2262), a day short of it for the shift to local time, and never past the year 9999.
constexpr std::int64_t kLatestTime =
    std::min<std::int64_t>(253402300799, std::chrono::floor<std::chrono::seconds>(
                                             std::chrono::system_clock::duration::max()).count() - 86400);

// Resumes after partial writes: if 40 of 100 bytes go out, the next round sends the other 60. An
// interrupted call is retried; any other failure silently drops the rest, so a record can end
// early.
void put(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void put(int fd, std::string_view text) noexcept { put(fd, text.data(), text.size()); }

// std::to_chars on integers touches neither the heap nor the locale.
void put(int fd, std::int64_t number) noexcept {
  // The longest 64-bit value, with its sign, takes 20 characters, so the conversion cannot run out
  // of room.
  char digits[24];
  put(fd, digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
}

// Starts the record afresh with what every record carries.
void begin(int fd) noexcept {
  ::lseek(fd, 0, SEEK_SET);
  ::ftruncate(fd, 0);
  put(fd, kHeader);
}

void putContext(int fd) noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  put(fd, "time ");
  put(fd, static_cast<std::int64_t>(now.tv_sec));
  put(fd, "\nzoom ");
  // The float is stored as its bit pattern, which avoids decimal formatting and restores the exact
  // value: 1.0 is written as 1065353216.
  put(fd, static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(Constants::zoomRatio())));
  const auto size = Constants::activeResolutionDimensions();
  put(fd, "\nsize ");
  put(fd, size.width);
  put(fd, " ");
  put(fd, size.height);
  put(fd, "\n");
}

// The length in front lets a value contain line breaks: "abc" under "name" becomes "name 3", then
// "abc".
void putField(int fd, std::string_view key, std::string_view value) noexcept {
  put(fd, key);
  put(fd, " ");
  put(fd, static_cast<std::int64_t>(value.size()));
  put(fd, "\n");
  put(fd, value);
  put(fd, "\n");
}

// Reads "<key> " and the rest of its line from `text` at `at`.
std::optional<std::string_view> line(std::string_view text, std::size_t& at, std::string_view key) {
  // `at` moves only on success, so a caller can try another key at the same place.
  if (text.substr(at, key.size()) != key) return std::nullopt;
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + key.size(), end - at - key.size());
  at = end + 1;
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return rest;
}

template <class Number>
bool number(std::string_view text, Number& value) {
  // The whole text must be consumed: "12x" fails although it starts with a number.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Reads a "<key> <length>\n<bytes>\n" field.
std::optional<std::string> field(std::string_view text, std::size_t& at, std::string_view key) {
  // Works on a copy of the position, so a malformed field leaves `at` where it was.
  std::size_t start = at;
  const auto length = line(text, start, key);
  std::size_t size = 0;
  // `size` is compared with what is left, never added to `start` first: a length near 2^64 would wrap.
  if (!length || !number(*length, size) || start >= text.size() || size >= text.size() - start ||
      text[start + size] != '\n') {
    return std::nullopt;
  }
  // For "name 3\nabc\n" read from 0, the value starts at 7 and the next field at 7 + 3 + 1 = 11.
  at = start + size + 1;
  return std::string(text.substr(start, size));
}

}  // namespace

void prepare() {
  // The first backtrace call can load a library and allocate memory; making it here keeps that out
  // of the signal handler.
  void* frames[1];
  ::backtrace(frames, 1);
}

void writeSignalRecord(int fd, int number) noexcept {
  begin(fd);
  put(fd, "signal ");
  put(fd, static_cast<std::int64_t>(number));
  put(fd, "\n");
  putContext(fd);
  // The stack comes last because it has no length: parse takes every remaining line as a frame.
  put(fd, "stack\n");
  void* frames[kMaxFrames];
  ::backtrace_symbols_fd(frames, ::backtrace(frames, kMaxFrames), fd);
  ::fsync(fd);
}

void writeExceptionRecord(int fd, std::string_view name, std::optional<std::string_view> reason) noexcept {
  begin(fd);
  put(fd, "exception\n");
  putContext(fd);
  putField(fd, "name", name);
  // A missing reason writes no field, while an empty one writes length 0, so parse can tell them
  // apart.
  if (reason) putField(fd, "reason", *reason);
  ::fsync(fd);
}

std::optional<RawCrash> parse(std::string_view text) {
  if (!text.starts_with(kHeader)) return std::nullopt;
  std::size_t at = kHeader.size();
  RawCrash crash;
  if (const auto signal = line(text, at, "signal")) {
    int value = 0;
    if (!number(*signal, value)) return std::nullopt;
    crash.signal = value;
  } else if (!line(text, at, "exception")) {
    return std::nullopt;
  }
  const auto time = line(text, at, "time");
  const auto zoom = line(text, at, "zoom");
  const auto size = line(text, at, "size");
  std::uint32_t zoomBits = 0;
  // npos stands both for a missing size line and for one without a space, so the check below
  // rejects both before either substr runs. "1920 1080" splits at 4.
  const std::size_t space = size ? size->find(' ') : std::string_view::npos;
  if (!time || !number(*time, crash.time) || crash.time < 0 || crash.time > kLatestTime || !zoom || !number(*zoom, zoomBits) || space == std::string_view::npos ||
      !number(size->substr(0, space), crash.width) || !number(size->substr(space + 1), crash.height)) {
    return std::nullopt;
  }
  crash.zoomRatio = std::bit_cast<float>(zoomBits);
  if (crash.signal) {
    if (!line(text, at, "stack")) return std::nullopt;
    std::vector<std::string> stack;
    // A last line without a line break still counts as a frame, so a stack cut short stays
    // readable.
    for (std::size_t end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      stack.emplace_back(text.substr(at, end - at));
    }
    crash.stackTrace = std::move(stack);
    return crash;
  }
  crash.name = field(text, at, "name");
  if (!crash.name) return std::nullopt;
  // Text left after the name must be a complete reason field; otherwise the whole record is
  // rejected.
  if (at < text.size()) {
    crash.reason = field(text, at, "reason");
    if (!crash.reason) return std::nullopt;
  }
  return crash;
}

}  // namespace vantelle::crash_record
