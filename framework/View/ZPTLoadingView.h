#pragma once

#include <optional>
#include <string>

#include <QWidget>

class QLabel;

namespace platform {
class ActivityIndicator;
}

namespace vantelle {

// The full-size "please wait" overlay: dims what lies below, spins in the middle with a short text
// under the spinner, and takes every click and wheel turn meant for the views below it. At most
// one per container.
class ZPTLoadingView final : public QWidget {
 public:
  // `message`, or the localized "waiting_for_image_stitching_task" without one.
  explicit ZPTLoadingView(const std::optional<std::string>& message);

  platform::ActivityIndicator* indicator() const { return indicator_; }
  QLabel* messageLabel() const { return messageLabel_; }

  // Replaces any overlay lying directly in `container` by a new one that covers it (and follows
  // its size), fading in over 0.25 s; returns it.
  static ZPTLoadingView* show(QWidget& container, const std::optional<std::string>& message = std::nullopt);

  // Takes away every overlay lying directly in `container`: faded out over 0.2 s when animated,
  // at once otherwise.
  static void hide(QWidget& container, bool animated);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  platform::ActivityIndicator* indicator_;
  QLabel* messageLabel_;
};

}  // namespace vantelle
