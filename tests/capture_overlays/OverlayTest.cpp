/*
 * Builds the window the overlay tests look at, with its root screen, metrics and language, and
 * plays a user's gestures on it as mouse events sent to the native window, so Qt itself picks the
 * receiving widget. Gestures settle after their events and pictures settle first, so checks see
 * finished work.
 */
#include "OverlayTest.h"

#include <cstdlib>

#include <QTest>
#include <QWindow>

#include "Utils/Constants.h"
#include "Utils/LocalizationHelper.h"
#include "platform/qt/Layer.h"

namespace overlay_test {

OverlayTest::OverlayTest() : rootView(*root->view()) {
  vantelle::Constants::setMainScreenSize(390, 844);
  vantelle::Constants::setStatusBarHeight(47);
  vantelle::LocalizationHelper::shared().setLanguage(vantelle::CameraSDKLanguage::English);
  platform::Layer::of(rootView).setBackgroundColor(QColor(40, 90, 140));
  window.setRootScreen(root);
  widget_test::settle();
}

QImage OverlayTest::picture(QWidget& widget) {
  widget_test::settle();
  return widget.grab().toImage();
}

void OverlayTest::click(QPoint at) {
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
  widget_test::settle();
}

void OverlayTest::drag(QPoint from, QPoint to, bool release) {
  QWindow* handle = window.windowHandle();
  QTest::mousePress(handle, Qt::LeftButton, {}, from);
  // Multiplying before dividing makes the last move land exactly on `to`: from 0 to 40 the steps
  // are 10, 20, 30 and 40.
  for (int step = 1; step <= 4; ++step) QTest::mouseMove(handle, from + (to - from) * step / 4);
  if (release) QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
  widget_test::settle();
}

bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace overlay_test
