#include "photo/cpp/LogInfo.h"

namespace IMS {

LogInfo* LogInfo::getInstance() {
  static LogInfo* const instance = new LogInfo();
  return instance;
}

void LogInfo::initConfig(const std::string& path, const std::string& timePrefix) {
  m_time_prefix = timePrefix;
  if (m_file.is_open()) m_file.close();
  m_file.clear();
  if (!path.empty()) m_file.open(path, std::ios::binary | std::ios::app | std::ios::out);
}

void LogInfo::closeConfig() {
  if (m_file.is_open()) m_file.close();
}

void LogInfo::logNewLine() {
  if (!m_file.is_open()) return;
  m_file.put('\n');
  m_file.flush();
}

LogInfo& LogInfo::operator<<(std::string_view text) {
  if (m_file.is_open()) m_file.write(text.data(), static_cast<std::streamsize>(text.size()));
  return *this;
}

}  // namespace IMS
