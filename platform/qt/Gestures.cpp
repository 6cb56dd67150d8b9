/*
 * Recognises taps, pans and pinches by filtering the whole application's events, so inner views
 * need no cooperation. A gesture begins only when its press, wheel turn or zoom is delivered to
 * the recogniser's view or a descendant. Tap and pan then remember the press in global coordinates
 * and measure later moves against it, whichever widget receives them. Both return false, so
 * widgets still get the mouse events, whereas a handled pinch is consumed.
 */
#include "platform/qt/Gestures.h"

#include <cmath>

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

namespace platform {
namespace {

constexpr double kSlop = 10;  // pixels a tap may wander before it becomes a pan

// True when `watched` is `view` or lies inside it, and `view` takes input at all.
bool aimsAt(const QWidget& view, QObject* watched) {
  // The widget test comes first because the application filter also sees events for other objects,
  // and the cast below relies on it.
  if (!watched->isWidgetType() || !view.isEnabled() || !view.isVisible()) return false;
  const auto* target = static_cast<const QWidget*>(watched);
  return target == &view || view.isAncestorOf(target);
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

bool detail::OncePerEvent::first(const QEvent& event) {
  // Valid only for mouse events; both callers check the type before they call this.
  const auto& pointer = static_cast<const QSinglePointEvent&>(event);
  // A delivery counts as a repeat when type, global position and timestamp all agree with the last
  // one recorded.
  if (pointer.type() == type_ && pointer.globalPosition() == global_ && pointer.timestamp() == timestamp_) return false;
  type_ = pointer.type();
  global_ = pointer.globalPosition();
  timestamp_ = pointer.timestamp();
  return true;
}

// As a child of the view the recogniser is destroyed with it, which also removes the filter; the
// application object must already exist here.
GestureRecognizer::GestureRecognizer(QWidget& view) : QObject(&view), view_(view) { qApp->installEventFilter(this); }

TapRecognizer::TapRecognizer(QWidget& view, Handler handler) : GestureRecognizer(view), handler_(std::move(handler)) {}

bool TapRecognizer::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  // The order matters: a window object can receive the same event before the widget does, and
  // recording that delivery would make the widget's look like a repeat.
  if (!watched->isWidgetType() || !once_.first(*event)) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && aimsAt(view_, watched)) {
        tracking_ = true;
        pressGlobal_ = mouse->globalPosition();
      }
      break;
    }
    case QEvent::MouseMove:
      if (tracking_ && distance(static_cast<QMouseEvent*>(event)->globalPosition(), pressGlobal_) >= kSlop) {
        // Wandering cancels for good: a press that moves 12 px away and comes back is no longer a
        // tap.
        tracking_ = false;
      }
      break;
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (!tracking_ || mouse->button() != Qt::LeftButton) break;
      tracking_ = false;
      // Measured again because the pointer may have jumped since the last move event.
      if (distance(mouse->globalPosition(), pressGlobal_) < kSlop && handler_) {
        handler_(view_.mapFromGlobal(mouse->globalPosition()));
      }
      break;
    }
    default:
      break;
  }
  return false;
}

PanRecognizer::PanRecognizer(QWidget& view, Handler handler) : GestureRecognizer(view), handler_(std::move(handler)) {}

bool PanRecognizer::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  if (!watched->isWidgetType() || !once_.first(*event)) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const QPointF global = mouse->globalPosition();
  const QPointF position = view_.mapFromGlobal(global);
  if (type == QEvent::MouseButtonPress) {
    if (mouse->button() == Qt::LeftButton && aimsAt(view_, watched)) {
      pressed_ = true;
      panning_ = false;
      pressGlobal_ = global;
    }
  } else if (type == QEvent::MouseMove && pressed_) {
    // Nothing is reported below the slop, and the first report carries the whole distance: moves
    // to 3 px and then 11 px give one began with 11.
    if (!panning_ && distance(global, pressGlobal_) < kSlop) return false;
    const GesturePhase phase = panning_ ? GesturePhase::changed : GesturePhase::began;
    panning_ = true;
    if (handler_) handler_(phase, global - pressGlobal_, position);
  } else if (type == QEvent::MouseButtonRelease && pressed_ && mouse->button() == Qt::LeftButton) {
    pressed_ = false;
    // A press that never became a pan ends silently, leaving it to a tap recogniser on the same
    // view.
    if (panning_ && handler_) handler_(GesturePhase::ended, global - pressGlobal_, position);
    panning_ = false;
  }
  return false;
}

PinchRecognizer::PinchRecognizer(QWidget& view, Handler handler)
    : GestureRecognizer(view), handler_(std::move(handler)) {}

bool PinchRecognizer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && aimsAt(view_, watched)) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    // Without Ctrl the wheel turn passes through, so ordinary scrolling still works.
    if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
    // One notch (120) zooms by a fifth.
    const double scale = std::pow(1.2, wheel->angleDelta().y() / 120.0);
    if (handler_) handler_(scale, view_.mapFromGlobal(wheel->globalPosition()));
    // Consumed, so the widget under the pointer does not scroll as well.
    return true;
  }
  if (event->type() == QEvent::NativeGesture && aimsAt(view_, watched)) {
    const auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() != Qt::ZoomNativeGesture) return false;
    // The gesture's value is an increment, so 0.05 becomes a scale of 1.05.
    if (handler_) handler_(1.0 + gesture->value(), view_.mapFromGlobal(gesture->globalPosition()));
    return true;
  }
  return false;
}

}  // namespace platform
