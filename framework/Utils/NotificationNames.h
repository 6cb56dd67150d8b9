#pragma once

#include "platform/foundation/ApplicationNotifications.h"

namespace vantelle {

// The names of the notifications that the screens, the flow capture and the host exchange on
// platform::NotificationCenter::shared().
struct NotificationNames {
  // The flow screen's progress handing keyframes to the host; user info "current" and "total" (integers).
  static constexpr const char* imageProcessProgress = "imageProcessProgress";
  // The flow review's submit; no user info.
  static constexpr const char* flowStitchSubmit = "FlowStitchSubmitNotification";
  // From the host: seconds left of its task; user info "countdownTime" (integer).
  static constexpr const char* countdown = "FCountdownNotification";
  // To the host: "key" "CloseCallback" with "data" (JSON text of the saved photo paths), or "key" "timeoutExit".
  static constexpr const char* n2f = "N2FNotification";
  // The application went to the background.
  static constexpr const char* appDidEnterBackground = platform::kApplicationDidEnterBackgroundNotification;
  // The application is about to come back to the foreground.
  static constexpr const char* appWillEnterForeground = platform::kApplicationWillEnterForegroundNotification;
};

}  // namespace vantelle
