#include "Utils/HostNotifications.h"

#include "Utils/Console.h"
#include "Utils/JsonCoding.h"
#include "Utils/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"

namespace vantelle {

std::optional<std::string> closeCallbackData(const std::vector<std::string>& paths, std::string* error) {
  const EncodedJson encoded = writeJson(nlohmann::json(paths));
  if (!encoded.text) {
    if (error) *error = encoded.error;
    return std::nullopt;
  }
  // The strings of an array of texts are the only place a "/" can stand.
  std::string data;
  data.reserve(encoded.text->size());
  for (const char c : *encoded.text) {
    if (c == '/') data += '\\';
    data += c;
  }
  return data;
}

void postCloseCallbackNotification(const std::vector<std::string>& paths) {
  std::string error;
  const std::optional<std::string> data = closeCallbackData(paths, &error);
  if (!data) {
    printLine("Error encoding JSON: " + error);
    return;
  }
  platform::NotificationCenter::shared().post(
      {NotificationNames::n2f, nullptr, {{"key", "CloseCallback"}, {"data", *data}}});
}

void postTimeoutExitNotification() {
  platform::NotificationCenter::shared().post({NotificationNames::n2f, nullptr, {{"key", "timeoutExit"}}});
}

}  // namespace vantelle
