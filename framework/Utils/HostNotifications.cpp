#include "Utils/HostNotifications.h"

#include <limits>

#include "Utils/Console.h"
#include "Utils/NotificationNames.h"

namespace vantelle {

EncodedJson encodePathList(const std::vector<std::string>& paths) {
  EncodedJson encoded = writeJson(paths);
  if (!encoded.text) return encoded;
  // In an array of strings a "/" can only stand inside a string, where "\/" reads back as "/".
  std::string escaped;
  escaped.reserve(encoded.text->size());
  for (const char c : *encoded.text) {
    if (c == '/') escaped.push_back('\\');
    escaped.push_back(c);
  }
  encoded.text = std::move(escaped);
  return encoded;
}

void postCloseCallbackNotification(const std::vector<std::string>& paths) {
  const EncodedJson data = encodePathList(paths);
  if (!data.text) {
    printLine("Error encoding JSON: " + data.error);
    return;
  }
  platform::NotificationCenter::shared().post(
      {NotificationNames::n2f, nullptr, {{"key", "CloseCallback"}, {"data", *data.text}}});
}

void postTimeoutExitNotification() {
  platform::NotificationCenter::shared().post({NotificationNames::n2f, nullptr, {{"key", "timeoutExit"}}});
}

std::optional<int> countdownTime(const platform::Notification& notification) {
  const nlohmann::json& info = notification.userInfo;
  if (!info.is_object()) return std::nullopt;
  const auto found = info.find("countdownTime");
  if (found == info.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(value);
  }
  const auto value = found->get<std::int64_t>();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace vantelle
