#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantelle {

// The notifications the photo-series and video screens post to the host on
// platform::NotificationCenter::shared() (names in NotificationNames).

// The "data" of the close notification: the JSON array of `paths` as the platform's JSON encoder
// writes it, with every "/" written as "\/"; none when a path is not valid UTF-8 (`error` then says why).
std::optional<std::string> closeCallbackData(const std::vector<std::string>& paths, std::string* error = nullptr);

// Posts "N2FNotification" with {"key": "CloseCallback", "data": closeCallbackData(paths)}. When the
// paths cannot be encoded, prints "Error encoding JSON: " and the reason and posts nothing.
void postCloseCallbackNotification(const std::vector<std::string>& paths);

// Posts "N2FNotification" with {"key": "timeoutExit"}: the user confirmed the end of the host's
// countdown.
void postTimeoutExitNotification();

}  // namespace vantelle
