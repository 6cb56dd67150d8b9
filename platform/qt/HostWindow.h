#pragma once

#include <memory>

#include <QMargins>
#include <QWidget>

#include "platform/qt/Screen.h"

namespace platform {

// The host's top-level window, the phone's screen: it shows one root screen filling it (and
// whatever that screen presents), makes the root appear when the window is shown and disappear
// when it is hidden, and carries the safe-area insets the host chose (the phone's status bar and
// home indicator; zero by default).
class HostWindow final : public QWidget {
 public:
  explicit HostWindow(QWidget* parent = nullptr);
  ~HostWindow() override;

  // Shows `root` in the window (null shows nothing); the window holds it until replaced.
  void setRootScreen(std::shared_ptr<Screen> root);
  Screen* rootScreen() const { return root_.get(); }

  QMargins safeAreaInsets() const { return safeArea_; }
  void setSafeAreaInsets(QMargins insets) { safeArea_ = insets; }

  // The host window holding `widget`; null when it lies in none.
  static HostWindow* of(const QWidget& widget);
  // The application's first host window; null when there is none.
  static HostWindow* first();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::shared_ptr<Screen> root_;
  QMargins safeArea_;
};

}  // namespace platform
