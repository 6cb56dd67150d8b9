#pragma once

#include <memory>

#include <QColor>
#include <QImage>
#include <QPoint>

#include "platform/qt/Screen.h"
#include "widget_support/WidgetTest.h"

namespace views_test {

// The phone-sized window with a plain root screen, the screen metrics recorded from it, English
// texts and a free alert gate.
class ViewsTest : public widget_test::WidgetTest {
 protected:
  ViewsTest();
  ~ViewsTest() override;

  // What `widget` shows at `point` once everything pending has run.
  static QColor pixel(QWidget& widget, QPoint point);
  // The same for several points of one picture.
  static QImage picture(QWidget& widget);

  std::shared_ptr<platform::Screen> root = platform::makeScreen<platform::Screen>();
  QWidget& rootView;
};

// Near enough for an antialiased or blended pixel: every channel within `tolerance`.
bool near(const QColor& a, const QColor& b, int tolerance = 3);

}  // namespace views_test
