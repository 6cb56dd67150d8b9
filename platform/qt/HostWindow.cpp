/*
 * Fits one root screen's view to a top-level window and turns show, hide and root changes into the
 * screen's begin and end appearance calls. The window shares ownership of the screen but only
 * borrows its view, so it detaches the view before letting go.
 */
#include "platform/qt/HostWindow.h"

#include <QApplication>

#include "platform/dispatch/MainExecutor.h"

namespace platform {

HostWindow::HostWindow(QWidget* parent) : QWidget(parent) {}

HostWindow::~HostWindow() {
  // The root's view is the root screen's to delete, whenever that goes.
  if (root_ && root_->viewIfLoaded()) root_->viewIfLoaded()->setParent(nullptr);
}

void HostWindow::setRootScreen(std::shared_ptr<Screen> root) {
  if (root == root_) return;
  if (root_) {
    root_->beginAppearance(false, false);
    root_->endAppearance();
    if (QWidget* old = root_->viewIfLoaded()) {
      old->hide();
      // Otherwise destroying this window would delete the old screen's view as its child.
      old->setParent(nullptr);
    }
  }
  root_ = std::move(root);
  if (!root_) return;
  QWidget* view = root_->view();
  view->setParent(this);
  view->setGeometry(rect());
  // Needed even in a visible window, because setParent hides the widget.
  view->show();
  // In a window not yet shown, showEvent makes these calls later.
  if (isVisible()) {
    root_->beginAppearance(true, false);
    root_->endAppearance();
  }
}

HostWindow* HostWindow::of(const QWidget& widget) { return dynamic_cast<HostWindow*>(widget.window()); }

HostWindow* HostWindow::first() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* host = dynamic_cast<HostWindow*>(window)) return host;
  }
  return nullptr;
}

void HostWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!root_) return;
  root_->beginAppearance(true, false);
  // viewDidAppear once the window is on screen, as on the phone.
  mainExecutor()->post([root = std::weak_ptr<Screen>(root_)] {
    // The weak reference lets a screen released before this task runs be skipped.
    if (const auto screen = root.lock()) screen->endAppearance();
  });
}

void HostWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!root_) return;
  root_->beginAppearance(false, false);
  root_->endAppearance();
}

void HostWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (root_ && root_->viewIfLoaded()) root_->viewIfLoaded()->setGeometry(rect());
}

}  // namespace platform
