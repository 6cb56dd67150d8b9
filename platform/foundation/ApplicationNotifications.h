#pragma once

namespace platform {

// Posted on NotificationCenter::shared() when the application goes to the background (its windows
// are hidden) and when it is about to come back; whoever runs the application's main loop posts them.
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";

}  // namespace platform
