#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace platform {

// The platform's spinner: twelve spokes, the brightest one turning while it animates; hidden
// while stopped. 20 x 20 points.
class ActivityIndicator final : public QWidget {
 public:
  explicit ActivityIndicator(QWidget* parent = nullptr);

  void setColor(QColor color);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return timer_.isActive(); }

  QSize sizeHint() const override { return {20, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_{Qt::gray};
  QTimer timer_;
  int step_ = 0;  // the brightest spoke
};

}  // namespace platform
