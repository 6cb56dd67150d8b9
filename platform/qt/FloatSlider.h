#pragma once

#include <functional>

#include <QColor>
#include <QImage>
#include <QWidget>

namespace platform {

// A horizontal slider over a floating-point range, as on the phone: a track coloured left of the
// thumb (minimum track colour) and right of it (maximum track colour), and a thumb image (a white
// disc without one). Only the user's moves are reported; values set from code are not.
class FloatSlider final : public QWidget {
 public:
  explicit FloatSlider(QWidget* parent = nullptr);

  float value() const { return value_; }
  // Clamped to the range; not reported.
  void setValue(float value);
  float minimumValue() const { return minimum_; }
  float maximumValue() const { return maximum_; }
  // Keeps the value within the new range; not reported.
  void setRange(float minimum, float maximum);

  void setThumbImage(QImage image);
  void setMinimumTrackColor(QColor color);
  void setMaximumTrackColor(QColor color);

  // Turned a quarter turn counter-clockwise: the minimum at the bottom, the maximum at the top.
  bool isVertical() const { return vertical_; }
  void setVertical(bool vertical);

  // Called with the new value on every change the user makes by pressing or dragging.
  void setValueChanged(std::function<void(float)> handler) { valueChanged_ = std::move(handler); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QSizeF thumbSize() const;
  // Along the track, from its minimum end: the length, and the distance of `point`.
  double trackLength() const;
  double along(QPointF point) const;
  // The value at distance `x` along the track.
  float valueAt(double x) const;
  void userMove(double x);

  bool vertical_ = false;
  float value_ = 0;
  float minimum_ = 0;
  float maximum_ = 1;
  QImage thumb_;
  QColor minimumTrack_{0x00, 0x7a, 0xff};
  QColor maximumTrack_{0xe5, 0xe5, 0xea};
  bool dragging_ = false;
  std::function<void(float)> valueChanged_;
};

}  // namespace platform
