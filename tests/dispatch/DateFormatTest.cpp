#include "platform/dispatch/DateFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using platform::TimeZone;
using std::chrono::system_clock;

struct FormatCase {
  const char* title;          // what the case shows
  long long msSince1970;      // the instant
  std::chrono::minutes zone;  // fixed offset east of UTC
  const char* pattern;        // date pattern
  const char* text;           // expected
};

const FormatCase kFormatCases[] = {
    {"log record time in UTC", 1700000000123, 0min, "yyyy.MM.dd HH:mm:ss.SSS", "2023.11.14 22:13:20.123"},
    {"an eastern zone moves to the next day", 1700000000123, 8h, "yyyy-MM-dd HH:mm:ss", "2023-11-15 06:13:20"},
    {"a western zone", 1700000000123, -5h, "yyyy-MM-dd HH:mm:ss", "2023-11-14 17:13:20"},
    {"a half-hour zone", 1700000000123, 5h + 30min, "HH:mm", "03:43"},
    {"compact name in GMT", 1700000000123, 0min, "MMddHHmmss", "1114221320"},
    {"leap day, last millisecond", 1709251199999, 0min, "yyyy.MM.dd HH:mm:ss.SSS", "2024.02.29 23:59:59.999"},
    {"before 1970 counts down from midnight", -1, 0min, "yyyy.MM.dd HH:mm:ss.SSS", "1969.12.31 23:59:59.999"},
    {"short runs, two-digit year, truncated fraction", 946688461987, 0min, "yy/M/d H:m:s.S", "00/1/1 1:1:1.9"},
    {"long runs pad with zeros", 946688461987, 0min, "yyyyy ddd SSSSSS", "02000 001 987000"},
    {"letters only, no separators", 0, 0min, "yyyyMMddHHmmssSSS", "19700101000000000"},
};

TEST(FormatDate, WritesLocalTimeByPattern) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.title);
    const system_clock::time_point time{std::chrono::milliseconds{c.msSince1970}};
    EXPECT_EQ(platform::formatDate(time, TimeZone::fixed(c.zone), c.pattern), c.text);
  }
}

TEST(FormatDate, RefusesPatternsItCannotWrite) {
  for (const char* pattern : {"EEE d", "d MMM", "h:mm a", "'at' HH", "ss.SSSSSSSSSS", "yyyy-MM-ddTHH"}) {
    SCOPED_TRACE(pattern);
    EXPECT_THROW(platform::formatDate(system_clock::time_point{}, TimeZone::utc(), pattern), std::invalid_argument);
  }
}

// Sets TZ for the scope of a test, so the system zone follows known rules on any machine.
class ScopedTz {
 public:
  explicit ScopedTz(const char* rules) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", rules, 1);
    tzset();
  }
  ~ScopedTz() {
    if (previous_) setenv("TZ", previous_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(FormatDate, TheSystemZoneFollowsTheTzRulesIncludingDaylightSaving) {
  const ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
  const system_clock::time_point winter{1705320000s};  // 2024-01-15 12:00 UTC
  const system_clock::time_point summer{1719835200s};  // 2024-07-01 12:00 UTC
  EXPECT_EQ(TimeZone::system().offsetAt(winter), 1h);
  EXPECT_EQ(TimeZone::system().offsetAt(summer), 2h);
  EXPECT_EQ(platform::formatDate(winter, TimeZone::system(), "yyyy-MM-dd HH:mm"), "2024-01-15 13:00");
  EXPECT_EQ(platform::formatDate(summer, TimeZone::system(), "yyyy-MM-dd HH:mm"), "2024-07-01 14:00");
}

}  // namespace
