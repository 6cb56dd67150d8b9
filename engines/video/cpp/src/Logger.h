#pragma once

#include <memory>
#include <string>
#include <utility>

#include <spdlog/logger.h>

#include "StitchConfig.h"

namespace Retail {

// The task log: "Stitcher.log.txt" in the task folder (and, when asked, standard output), one
// line per message in the pattern "[%l@%H:%M:%S.%e] %v". Without an open log every call does nothing.
class Logger {
 public:
  // Replaces the log with one on taskDir + logFileName, truncated, creating missing folders; with an
  // empty logFileName the log goes to standard output only. Throws spdlog::spdlog_ex when the log
  // cannot be set up; the previous log is then kept.
  void init(const std::string& taskDir, const StitchConfig& config);
  // Closes the log, writing out what it holds.
  void release();

  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) {
    if (mLogger) {
      mLogger->info(format, std::forward<Args>(args)...);
    }
  }
  template <typename... Args>
  void warn(fmt::format_string<Args...> format, Args&&... args) {
    if (mLogger) {
      mLogger->warn(format, std::forward<Args>(args)...);
    }
  }
  // Writes out every line logged so far.
  void flush();

 private:
  std::shared_ptr<spdlog::logger> mLogger;
};

}  // namespace Retail
