#pragma once

#include <concepts>
#include <fstream>
#include <string>
#include <string_view>

#include "photo/cpp/NumberText.h"

namespace IMS {

// The engine's optional text log: a file reopened for every engine call and written only while open.
// Numbers are written like a default-formatted stream in the C locale, whatever the process locale.
class LogInfo {
 public:
  // The process-wide log, created on first use and never destroyed.
  static LogInfo* getInstance();

  // Stores both texts and opens `path` for appending; an empty path (or a failed open) disables writing.
  void initConfig(const std::string& path, const std::string& timePrefix);

  // Closes the file; writes do nothing until the next initConfig.
  void closeConfig();

  // Ends the current line and flushes it.
  void logNewLine();

  // The text every line starts with: the prefix given to initConfig, unchanged.
  const std::string& getTime() const { return m_time_prefix; }

  // Writes a text as it is.
  LogInfo& operator<<(std::string_view text);

  // Writes a flag as 1 or 0, an integer in decimal, a real as "%g".
  template <typename T>
    requires std::integral<T> || std::floating_point<T>
  LogInfo& operator<<(T value) {
    if constexpr (std::same_as<T, bool>) {
      return *this << std::string_view(value ? "1" : "0");
    } else if constexpr (std::same_as<T, char>) {
      return *this << std::string_view(&value, 1);
    } else if constexpr (std::integral<T>) {
      return *this << std::string_view(decimalText(static_cast<long long>(value)));
    } else {
      return *this << std::string_view(shortRealText(static_cast<double>(value)));
    }
  }

 private:
  LogInfo() = default;

  std::string m_time_prefix;  // start of every line
  std::ofstream m_file;       // open only between initConfig and closeConfig
};

}  // namespace IMS
