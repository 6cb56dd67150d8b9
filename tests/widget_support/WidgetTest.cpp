/*
 * Drives a real window for widget tests. Input helpers send events through the window's handle and
 * then settle, so a test can check results right after a call.
 */
#include "widget_support/WidgetTest.h"

#include <stdexcept>
#include <string>

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <QWindow>
#include <QWidget>

namespace widget_test {

void settle() {
  const auto queue = std::dynamic_pointer_cast<platform::ManualExecutor>(platform::mainExecutor());
  int quietRounds = 0;
  // One quiet round is not enough, since a drained task can post new Qt events and the reverse;
  // two in a row are required. The cap of 1000 ends work that keeps reposting itself.
  for (int round = 0; round < 1000 && quietRounds < 2; ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents leaves deferred deletions pending outside an event loop, so they are sent
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::size_t ran = queue ? queue->drain() : 0;
    quietRounds = ran == 0 ? quietRounds + 1 : 0;
  }
}

std::filesystem::path saveScreenshot(QWidget& widget, std::string_view name) {
  settle();
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path folder =
      std::filesystem::path(VANTELLE_SCREENSHOT_DIR) / (test ? test->test_suite_name() : "unknown");
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (std::string(name) + ".png");
  if (!widget.grab().save(QString::fromStdString(file.string()), "PNG")) {
    throw std::runtime_error("saveScreenshot: cannot write " + file.string());
  }
  return file;
}

void click(QWidget& window, QPoint position) {
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, position);
  settle();
}

void drag(QWidget& window, QPoint from, QPoint to, bool release) {
  QWindow* handle = window.windowHandle();
  QTest::mousePress(handle, Qt::LeftButton, {}, from);
  // Moves in quarters: from y 422 to 462 the stops are 432, 442, 452 and 462.
  for (int step = 1; step <= 4; ++step) QTest::mouseMove(handle, from + (to - from) * step / 4);
  if (release) QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
  settle();
}

WidgetTest::WidgetTest() {
  window.resize(390, 844);
  window.setSafeAreaInsets(QMargins(0, 47, 0, 34));
  window.show();
  settle();
}

WidgetTest::~WidgetTest() {
  window.setRootScreen(nullptr);
  // Runs leftover work while the window and the test's main queue still exist.
  settle();
}

}  // namespace widget_test
