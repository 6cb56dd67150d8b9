/*
 * Gives each test the same start: recorded host metrics, English texts, no alert and a blue root
 * screen. Pixel checks go through picture, which settles before it grabs, and near, which ignores
 * alpha.
 */
#include "ViewsTest.h"

#include <cstdlib>

#include "Utils/LocalizationHelper.h"
#include "View/AlertManager.h"
#include "View/ScreenMetrics.h"
#include "platform/qt/Layer.h"

namespace views_test {

ViewsTest::ViewsTest() : rootView(*root->view()) {
  vantelle::recordHostMetrics(window);
  vantelle::LocalizationHelper::shared().setLanguage(vantelle::CameraSDKLanguage::English);
  vantelle::AlertManager::shared().reset();
  platform::Layer::of(rootView).setBackgroundColor(QColor(40, 90, 140));
  window.setRootScreen(root);
  widget_test::settle();
}

ViewsTest::~ViewsTest() {
  // Runs before the base destructor takes the root screen off the window, so an open alert is
  // dismissed while its screen is still installed.
  vantelle::CustomAlertHelper::dismissCurrent();
  vantelle::AlertManager::shared().reset();
}

QImage ViewsTest::picture(QWidget& widget) {
  widget_test::settle();
  return widget.grab().toImage();
}

QColor ViewsTest::pixel(QWidget& widget, QPoint point) { return picture(widget).pixelColor(point); }

bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace views_test
