#pragma once

#include <functional>

#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace platform {

// Gesture recognisers as a phone attaches them to a view: each sees the presses, moves and wheel
// turns aimed at its view or at any view inside it (even when an inner view handles them), and
// reports positions in its view's coordinates. Each lives as a child of its view.

namespace detail {
// Qt hands a mouse event that a widget ignores on to its parent, through the application's
// filters again; this lets a recogniser see each event once (its first widget delivery).
class OncePerEvent {
 public:
  bool first(const QEvent& event);

 private:
  QEvent::Type type_ = QEvent::None;
  QPointF global_;
  quint64 timestamp_ = 0;
};
}  // namespace detail

// What every recogniser is: a child of its view that watches the application's input.
class GestureRecognizer : public QObject {
 protected:
  explicit GestureRecognizer(QWidget& view);

  QWidget& view_;
};

// A tap: a left-button press and release that moved less than 10 px.
class TapRecognizer final : public GestureRecognizer {
 public:
  using Handler = std::function<void(QPointF position)>;
  TapRecognizer(QWidget& view, Handler handler);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Handler handler_;
  detail::OncePerEvent once_;
  bool tracking_ = false;
  QPointF pressGlobal_;
};


enum class GesturePhase { began, changed, ended };

// A pan: a left-button drag, reported from the moment it has moved 10 px; `translation` is the
// movement since the press.
class PanRecognizer final : public GestureRecognizer {
 public:
  using Handler = std::function<void(GesturePhase phase, QPointF translation, QPointF position)>;
  PanRecognizer(QWidget& view, Handler handler);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Handler handler_;
  detail::OncePerEvent once_;
  bool pressed_ = false;
  bool panning_ = false;
  QPointF pressGlobal_;
};

// A pinch: a touchpad's zoom gesture or the wheel turned with Ctrl held; `scale` is the change
// since the last report (above 1 zooms in), `centre` the point it zooms about.
class PinchRecognizer final : public GestureRecognizer {
 public:
  using Handler = std::function<void(double scale, QPointF centre)>;
  PinchRecognizer(QWidget& view, Handler handler);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Handler handler_;
};

}  // namespace platform
