#pragma once

#include <cstdint>

#include <QWidget>

class QLabel;

namespace platform {
class ActivityIndicator;
}

namespace vantelle {

// The overlay of a submit that waits for the keyframe handover: it dims the whole view it is shown
// in, spins, says how many images are done, and takes every click meant for the views below it.
class ProgressAlertView final : public QWidget {
 public:
  explicit ProgressAlertView(QWidget* parent = nullptr);

  QLabel* messageLabel() const { return messageLabel_; }
  platform::ActivityIndicator* indicator() const { return indicator_; }

  // The localized "images_processing" with `current`, then `total`.
  void updateProgress(std::int64_t current, std::int64_t total);

  // Covers `view` (its bounds at this moment) and fades in over 0.3 s.
  void show(QWidget& view);

  // Fades out over 0.3 s, then leaves its view and is deleted. (Hides QWidget::hide on purpose:
  // the overlay is only ever taken away this way.)
  void hide();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void layoutContent();

  platform::ActivityIndicator* indicator_;
  QLabel* messageLabel_;
};

}  // namespace vantelle
