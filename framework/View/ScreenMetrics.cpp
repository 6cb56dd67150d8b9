/*
 * Copies the host window's size and top safe-area inset into Constants, as they are at the time of
 * the call.
 */
#include "View/ScreenMetrics.h"

#include "Utils/Constants.h"
#include "platform/qt/HostWindow.h"

namespace vantelle {

void recordHostMetrics(const platform::HostWindow& window) {
  Constants::setMainScreenSize(window.width(), window.height());
  Constants::setStatusBarHeight(window.safeAreaInsets().top());
}

}  // namespace vantelle
