/*
 * Turns a frame change into repeated setGeometry calls, each blending the starting frame with the
 * target and rounding to whole pixels.
 */
#include "platform/qt/FrameAnimation.h"

#include <QWidget>

namespace platform {

QRectF interpolated(const QRectF& from, const QRectF& to, double progress) {
  const auto mix = [progress](double a, double b) { return a + (b - a) * progress; };
  return {mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()), mix(from.height(), to.height())};
}

QPointer<ViewAnimation> animateFrame(QWidget& view, const QRectF& to, Duration duration,
                                     ViewAnimation::Completion completion, QEasingCurve curve) {
  // Read once before the animation starts, so each step blends from a fixed frame and not from the
  // moving one.
  const QRectF from = view.geometry();
  return ViewAnimation::start(
      view, duration,
      [&view, from, to](double progress) { view.setGeometry(interpolated(from, to, progress).toRect()); },
      std::move(completion), curve);
}

}  // namespace platform
