/*
 * Drives the main queue's manual clock alongside Qt's event loop, and sends clicks through the
 * window so that a covering widget receives them.
 */
#include "ReviewTest.h"

#include <thread>

#include <QCoreApplication>
#include <QWidget>

namespace review_test {

bool ReviewTest::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto last = start;
  while (!done()) {
    if (Clock::now() - start > timeout) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto now = Clock::now();
    // Moves the queue's clock by the real time passed, so its timers keep pace with the player.
    mainQueue->advance(now - last);
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void ReviewTest::clickAt(QWidget& widget, QPoint point) { widget_test::click(window, widget.mapTo(&window, point)); }

void ReviewTest::clickCentre(QWidget& widget) { clickAt(widget, widget.rect().center()); }

}  // namespace review_test
