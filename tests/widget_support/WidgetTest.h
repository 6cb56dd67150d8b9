#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <QPoint>
#include <gtest/gtest.h>

#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/qt/HostWindow.h"

class QWidget;

namespace widget_test {

// Runs what Qt's event loop and the main queue (when it is a ManualExecutor) have pending,
// deferred deletions included, until both are quiet. Virtual time does not move.
void settle();

// Settles, then saves `widget` as build/screenshots/<suite>/<name>.png, <suite> being the running
// test suite's name; returns the file's path.
std::filesystem::path saveScreenshot(QWidget& widget, std::string_view name);

// A user's click at `position` of `window`: through the window system, so that it reaches the
// widget under that point as a real click does.
void click(QWidget& window, QPoint position);
// A user's drag with the left button from `from` to `to` of `window`, in a few moves; without
// `release` the button stays down at `to`.
void drag(QWidget& window, QPoint from, QPoint to, bool release = true);

// A phone-sized host window (390 x 844, status bar 47 and home indicator 34 as safe area) over a
// main queue that the test steps (a ManualExecutor).
class WidgetTest : public ::testing::Test {
 protected:
  WidgetTest();
  ~WidgetTest() override;

  std::shared_ptr<platform::ManualExecutor> mainQueue = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope{mainQueue};
  platform::HostWindow window;
};

}  // namespace widget_test
