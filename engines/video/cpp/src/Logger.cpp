#include "Logger.h"

#include <algorithm>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace Retail {

void Logger::init(const std::string& taskDir, const StitchConfig& config) {
  const auto level = static_cast<spdlog::level::level_enum>(
      std::clamp<int>(config.logLevel, spdlog::level::trace, spdlog::level::off));
  std::vector<spdlog::sink_ptr> sinks;
  if (config.logToConsole || config.logFileName.empty()) {
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
  }
  if (!config.logFileName.empty()) {
    sinks.push_back(
        std::make_shared<spdlog::sinks::basic_file_sink_mt>(taskDir + config.logFileName, true));
  }
  for (const spdlog::sink_ptr& sink : sinks) {
    sink->set_level(level);
  }
  // Built directly rather than through spdlog's registry, which refuses a second logger of the
  // same name and so a second task.
  auto logger = std::make_shared<spdlog::logger>(config.loggerName, sinks.begin(), sinks.end());
  logger->set_pattern("[%l@%H:%M:%S.%e] %v");
  logger->set_level(level);
  mLogger = std::move(logger);
}

void Logger::release() {
  flush();
  mLogger.reset();
}

void Logger::flush() {
  if (mLogger) {
    mLogger->flush();
  }
}

}  // namespace Retail
