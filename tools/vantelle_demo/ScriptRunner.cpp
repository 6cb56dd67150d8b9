/*
 * Plays a list of user steps against a window by sending it mouse events, and checks progress by
 * polling instead of blocking. Each poll() first takes the screenshot owed for the step before,
 * then tries the current step once with attempt(), and posts the next poll unless the run is over.
 * restartWait() sets the marks from which timedOut() measures a wait, in play time and on the
 * queue's clock. Success, time-outs and failed screenshots all end in finish(), where the first
 * status stands.
 */
#include "ScriptRunner.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "Utils/NumberText.h"
#include "platform/dispatch/MainExecutor.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace vantelle::demo {
namespace {

// Also the pause between a finished step and its screenshot.
constexpr auto kPoll = std::chrono::milliseconds(50);

QString visibleText(const QWidget& widget) {
  // The '&' marks a button's shortcut key and is not shown: "&Done" is found as "Done".
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text().remove('&');
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
  return {};
}

// The object name must match exactly; the visible text may differ in case and in blanks around it.
bool names(const QWidget& widget, const QString& control) {
  return widget.objectName() == control || visibleText(widget).trimmed().compare(control, Qt::CaseInsensitive) == 0;
}

// A tap at the centre of `widget` reaches it (or a child of it): nothing lies over it.
bool reachable(QWidget& window, const QWidget& widget) {
  const QPoint centre = widget.mapTo(&window, widget.rect().center());
  if (!window.rect().contains(centre)) return false;
  // childAt() gives the innermost child at the point, often a label inside the control, hence the
  // test for descendants.
  const QWidget* hit = window.childAt(centre);
  return hit && (hit == &widget || widget.isAncestorOf(hit));
}

QPoint centreIn(QWidget& window, const QWidget& widget) { return widget.mapTo(&window, widget.rect().center()); }

// A finger's drag from `from` to `to`, in a few moves.
void drag(QWindow* window, QPoint from, QPoint to) {
  QTest::mousePress(window, Qt::LeftButton, {}, from);
  // From x 100 to 300 the moves go to 150, 200, 250 and 300, so the last one is at the release
  // point already.
  for (int move = 1; move <= 4; ++move) QTest::mouseMove(window, from + (to - from) * move / 4);
  QTest::mouseRelease(window, Qt::LeftButton, {}, to);
}

// More than any capture mode's guide has.
constexpr int kMaxGuidePages = 4;

}  // namespace

QWidget* findControl(QWidget& window, const std::string& control) {
  const QString wanted = QString::fromStdString(control);
  // Several widgets may share a name, on stacked screens for instance; one that is hidden,
  // disabled or covered is passed over and the search goes on.
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (names(*widget, wanted) && widget->isVisible() && widget->isEnabled() && reachable(window, *widget)) {
      return widget;
    }
  }
  return nullptr;
}

std::shared_ptr<ScriptRunner> ScriptRunner::make(std::vector<ScriptStep> steps, QWidget& window,
                                                 std::filesystem::path screens, ScriptHost host,
                                                 std::function<void(int)> finished,
                                                 std::shared_ptr<platform::Executor> queue) {
  if (!queue) queue = platform::mainExecutor();
  return std::shared_ptr<ScriptRunner>(new ScriptRunner(std::move(steps), window, std::move(screens), std::move(host),
                                                        std::move(finished), std::move(queue)));
}

ScriptRunner::ScriptRunner(std::vector<ScriptStep> steps, QWidget& window, std::filesystem::path screens,
                           ScriptHost host, std::function<void(int)> finished,
                           std::shared_ptr<platform::Executor> queue)
    : steps_(std::move(steps)), window_(window), screens_(std::move(screens)), host_(std::move(host)),
      finished_(std::move(finished)), queue_(std::move(queue)) {}

void ScriptRunner::start() {
  std::error_code error;
  std::filesystem::create_directories(screens_, error);  // a failed screenshot says so
  restartWait();
  schedule();
}

void ScriptRunner::schedule() {
  // The queue holds a weak pointer, so dropping the runner ends the polling; the lock keeps it
  // alive while poll() runs.
  queue_->postAfter(kPoll, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->poll();
  });
}

void ScriptRunner::restartWait() {
  since_ = queue_->clock().now();
  playedSince_ = host_.playSeconds();
  stillSince_ = since_;
  playedLast_ = playedSince_;
}

// Not a mere query: it also notes when the play time last moved, so it has to be asked at each
// poll of a wait. With 10 seconds allowed and a wait begun at play time 3, it times out once play
// time passes 13.
std::string ScriptRunner::timedOut(double seconds) {
  const auto now = queue_->clock().now();
  const double playedNow = host_.playSeconds();
  if (playedNow > playedLast_) {
    playedLast_ = playedNow;
    stillSince_ = now;
  }
  const double played = playedNow - playedSince_;
  if (played > seconds) return "timed out after " + fixedText(seconds, 1) + " s of replay";
  // A replay that plays, however slowly, is no hang; nor is one that plays again before the ceiling.
  const double still = std::chrono::duration<double>(now - stillSince_).count();
  if (still > kHangCeilingFactor * seconds) {
    const double waited = std::chrono::duration<double>(now - since_).count();
    return "hangs: nothing played for " + fixedText(still, 1) + " s (" + fixedText(waited, 1) + " s waited, " +
           fixedText(played, 1) + " s of replay; played " + fixedText(playedNow, 2) + " s, walked " +
           fixedText(host_.walkSeconds(), 2) + " s)";
  }
  return {};
}

// On failure this ends the run itself with status 1; a finish() that the caller makes afterwards
// has no effect.
bool ScriptRunner::screenshot(const std::string& name) {
  const auto file = screens_ / (name + ".png");
  if (window_.grab().save(QString::fromStdString(file.string()), "PNG")) return true;
  finish(1, "cannot write " + file.string());
  return false;
}

// One try without waiting: false means "not yet", and poll() comes back with the same step until
// its time-out.
bool ScriptRunner::attempt(const ScriptStep& step) {
  using Kind = ScriptStep::Kind;
  switch (step.kind) {
    case Kind::tap:
    case Kind::slide: {
      QWidget* control = findControl(window_, step.target);
      if (!control) return false;
      // The events go to the window, not to the control, so Qt delivers them to whatever lies at
      // that point, as with a real tap.
      QWindow* handle = window_.windowHandle();
      if (step.kind == Kind::tap) {
        QTest::mouseClick(handle, Qt::LeftButton, {}, centreIn(window_, *control));
        return true;
      }
      // As a user drags a slider or a switch: from its minimum end (where the thumb of a switch rests),
      // left to right, or bottom to top when it stands upright.
      const bool upright = control->height() > control->width();
      const QRect r = control->rect();
      const int length = upright ? r.height() : r.width();
      // Keeps the ends of the drag off the control's edges. A slider 200 wide and 40 high has
      // inset 20, so fraction 0 is at 20, 0.5 at 99 and 1 at 179. The quarter of the length keeps
      // a nearly square control from losing its whole range.
      const int inset = std::min(upright ? r.width() / 2 : r.height() / 2, length / 4);
      const auto at = [&](double fraction) {
        const int along = inset + static_cast<int>(fraction * (length - 1 - 2 * inset));
        // y grows downwards, so an upright control is measured up from its bottom.
        return control->mapTo(&window_, upright ? QPoint(r.center().x(), r.bottom() - along) : QPoint(along, r.center().y()));
      };
      drag(handle, at(0), at(step.fraction));
      return true;
    }
    case Kind::closeGuide: {
      // As a person reads the guide: a page at a time, right to left, to the last one (where closing
      // becomes possible), then the close button.
      QWidget* pages = findControl(window_, "guide pages");
      // With no guide on show there is nothing to close, and the step counts as done.
      if (!pages) return true;
      QWindow* handle = window_.windowHandle();
      const QRect r = pages->rect();
      // Three drags for at most four pages, each from three quarters of the width to one quarter.
      for (int page = 1; page < kMaxGuidePages; ++page) {
        drag(handle, pages->mapTo(&window_, QPoint(r.width() * 3 / 4, r.center().y())),
             pages->mapTo(&window_, QPoint(r.width() / 4, r.center().y())));
      }
      QWidget* close = findControl(window_, "guide close");
      // The next poll then starts over with the drags.
      if (!close) return false;
      QTest::mouseClick(handle, Qt::LeftButton, {}, centreIn(window_, *close));
      return true;
    }
    case Kind::waitControl: return findControl(window_, step.target) != nullptr;
    case Kind::waitEvent: {
      // Counts over the whole log, not from the start of this step: an event logged earlier
      // satisfies the wait at once, and waiting for a second one takes a count of 2.
      const auto events = host_.events();
      return std::count(events.begin(), events.end(), step.target) >= step.count;
    }
    // Here and for waitPlay, fraction holds seconds, compared with the host's total and not with
    // the time since the step began.
    case Kind::waitReplay: return host_.walkSeconds() >= step.fraction;
    case Kind::waitPlay: return host_.playSeconds() >= step.fraction;
    // Does not wait here: it sets the time-out that poll() applies after the last step.
    case Kind::waitEnd: endSeconds_ = step.seconds; return true;
  }
  return false;
}

void ScriptRunner::poll() {
  if (done_) return;
  if (shotPending_) {
    // One poll after the step, so that what it started has been drawn.
    shotPending_ = false;
    // next_ has already moved on, so it is the finished step's number counted from 1, and that
    // step is at next_ - 1.
    if (!screenshot(screenshotName(next_, steps_[next_ - 1].text))) return;
    // The next step's time starts after the screenshot, so that saving it is not charged to the
    // step.
    restartWait();
  }
  if (next_ == steps_.size()) {
    if (host_.ended()) {
      if (screenshot(std::to_string(next_ + 1) + "-end")) finish(0, "done");
    } else if (const std::string why = timedOut(endSeconds_); !why.empty()) {
      finish(4, "the capture was not over (a framework screen still up) after the last step: " + why);
    }
    if (!done_) schedule();
    return;
  }
  const ScriptStep& step = steps_[next_];
  // These kinds need a capture that is still up. waitEvent is left out because its event may
  // already be in the log when the capture is over, and waitEnd because it sets a time-out and
  // nothing else.
  const bool acts = step.kind == ScriptStep::Kind::tap || step.kind == ScriptStep::Kind::slide ||
                    step.kind == ScriptStep::Kind::waitControl || step.kind == ScriptStep::Kind::waitReplay ||
                    step.kind == ScriptStep::Kind::waitPlay || step.kind == ScriptStep::Kind::closeGuide;
  if (acts && host_.ended()) {
    screenshot(std::to_string(next_ + 1) + "-ended");
    finish(1, "line " + std::to_string(step.line) + " (" + step.text + "): the capture ended before it");
    return;
  }
  if (attempt(step)) {
    std::cout << "vantelle_demo: line " << step.line << " done: " << step.text << std::endl;
    ++next_;
    shotPending_ = true;
  } else if (const std::string why = timedOut(step.seconds); !why.empty()) {
    // Should this screenshot fail, the run has ended with status 1 and the 4 below is not
    // reported.
    screenshot(std::to_string(next_ + 1) + "-timeout");
    finish(4, "line " + std::to_string(step.line) + " (" + step.text + "): " + why);
  }
  if (!done_) schedule();
}

void ScriptRunner::finish(int status, const std::string& message) {
  if (done_) return;
  // Set before the callback, so that a finish() reached from within it does nothing.
  done_ = true;
  (status == 0 ? std::cout : std::cerr) << "vantelle_demo: " << message << std::endl;
  finished_(status);
}

}  // namespace vantelle::demo
