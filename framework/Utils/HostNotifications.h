#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Utils/JsonCoding.h"
#include "platform/foundation/NotificationCenter.h"

namespace vantelle {

// The notifications the photo-series and video screens exchange with the host on
// platform::NotificationCenter::shared() (names in NotificationNames).

// `paths` as the host reads them in a close notification: a compact JSON array of strings written
// as the platform's JSON encoder writes it, every "/" as "\/". Fails for a path that is not UTF-8.
EncodedJson encodePathList(const std::vector<std::string>& paths);

// Posts "N2FNotification" with {"key": "CloseCallback", "data": encodePathList(paths)}. When the
// paths cannot be encoded, prints "Error encoding JSON: " and the reason and posts nothing.
void postCloseCallbackNotification(const std::vector<std::string>& paths);

// Posts "N2FNotification" with {"key": "timeoutExit"}: the user confirmed the end of the host's
// countdown.
void postTimeoutExitNotification();

// The seconds left that a countdown notification ("FCountdownNotification") carries under
// "countdownTime"; none when that is missing or not an integer that fits an int.
std::optional<int> countdownTime(const platform::Notification& notification);

}  // namespace vantelle
