#pragma once

#include <memory>

#include <QColor>
#include <QImage>
#include <QPoint>

#include "platform/qt/Screen.h"
#include "widget_support/WidgetTest.h"

namespace overlay_test {

// A screen with a plain view.
class PlainScreen final : public platform::Screen {};

// The phone-sized window with a plain blue-grey root screen, the screen metrics of that window and
// English texts.
class OverlayTest : public widget_test::WidgetTest {
 protected:
  OverlayTest();

  // What `widget` shows, once everything pending has run.
  static QImage picture(QWidget& widget);
  // A user's press and release at `at` of the window, through the window system.
  void click(QPoint at);
  // A user's press at `from`, moves to `to` and, unless `release` is false, the release there.
  void drag(QPoint from, QPoint to, bool release = true);

  std::shared_ptr<platform::Screen> root = platform::makeScreen<PlainScreen>();
  QWidget& rootView;
};

// Every channel within `tolerance`.
bool near(const QColor& a, const QColor& b, int tolerance = 3);

}  // namespace overlay_test
