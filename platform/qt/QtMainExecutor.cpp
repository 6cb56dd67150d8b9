#include "platform/qt/QtMainExecutor.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>

#include <QApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "platform/dispatch/TaskQueue.h"
#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
namespace {

// Windows of the host itself; popups, tool tips and tool windows come and go with it.
bool isHostWindow(const QWidget& widget) {
  const Qt::WindowType type = widget.windowType();
  return widget.isWindow() && (type == Qt::Window || type == Qt::Dialog);
}

}  // namespace

// Runs the queue on the application's thread: one precise timer armed for the earliest task,
// re-armed after each pass. Other threads only touch the queue and ask for a re-arm.
class QtMainExecutor::Pump final : public QObject {
 public:
  Pump() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { runDue(); });
    QCoreApplication::instance()->installEventFilter(this);
  }

  void push(Duration delay, Task task) {
    const SteadyTime due = systemClock().now() + std::max(delay, Duration::zero());
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      const bool earliest = queue_.empty() || due < queue_.nextDue();
      queue_.push(due, std::move(task));
      wake = earliest && !wakePending_;
      wakePending_ = wakePending_ || wake;
    }
    if (wake) {
      QMetaObject::invokeMethod(this, [this] {
        {
          const std::lock_guard lock(mutex_);
          wakePending_ = false;
        }
        rearm();
      }, Qt::QueuedConnection);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange) &&
        watched->isWidgetType() && isHostWindow(*static_cast<QWidget*>(watched))) {
      updateWindowState(static_cast<QWidget*>(watched), type);
    }
    return false;
  }

 private:
  // Runs what was due when the pass began; tasks those tasks post wait for the next pass, so
  // the application's own events are never starved.
  void runDue() {
    const SteadyTime start = systemClock().now();
    for (;;) {
      Task task;
      {
        const std::lock_guard lock(mutex_);
        if (queue_.empty() || queue_.nextDue() > start) break;
        task = queue_.pop();
      }
      task();
    }
    rearm();
  }

  void rearm() {
    SteadyTime due;
    {
      const std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        timer_.stop();
        return;
      }
      due = queue_.nextDue();
    }
    // Rounded up: a timer that fires early finds nothing due and re-arms for the rest.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - systemClock().now());
    timer_.start(std::chrono::milliseconds(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
  }

  // `changed` is the window the event concerns; while its Hide is delivered it may still count
  // as visible, so the event decides for it.
  void updateWindowState(const QWidget* changed, QEvent::Type type) {
    bool visible = false;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
      if (!isHostWindow(*window)) continue;
      const bool shown = window == changed ? type != QEvent::Hide && !window->isMinimized()
                                           : window->isVisible() && !window->isMinimized();
      visible = visible || shown;
    }
    if (visible && state_ == State::background) {
      state_ = State::foreground;
      NotificationCenter::shared().post({kApplicationWillEnterForegroundNotification, nullptr, {}});
    } else if (visible) {
      state_ = State::foreground;
    } else if (state_ == State::foreground) {
      state_ = State::background;
      NotificationCenter::shared().post({kApplicationDidEnterBackgroundNotification, nullptr, {}});
    }
  }

  enum class State { none, foreground, background };  // none: no window shown yet

  std::mutex mutex_;           // guards the two members below
  detail::TaskQueue queue_;    // tasks by due time
  bool wakePending_ = false;   // a re-arm request is on its way to the application's thread
  QTimer timer_;               // application thread only
  State state_ = State::none;  // application thread only
};

QtMainExecutor::QtMainExecutor() {
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app) throw std::logic_error("QtMainExecutor: no QCoreApplication exists");
  if (QThread::currentThread() != app->thread()) {
    throw std::logic_error("QtMainExecutor: must be created on the application's thread");
  }
  pump_ = new Pump;
}

QtMainExecutor::~QtMainExecutor() {
  // Tasks still waiting are discarded with the pump.
  if (isCurrent()) {
    delete pump_;
  } else {
    pump_->deleteLater();
  }
}

void QtMainExecutor::post(Task task) { postAfter(Duration::zero(), std::move(task)); }

void QtMainExecutor::postAfter(Duration delay, Task task) {
  requireTask(task, "QtMainExecutor::postAfter");
  pump_->push(delay, std::move(task));
}

bool QtMainExecutor::isCurrent() const { return QThread::currentThread() == pump_->thread(); }

}  // namespace platform
