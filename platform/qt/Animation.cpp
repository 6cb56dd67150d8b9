/*
 * Wraps a QVariantAnimation running from 0 to 1, forwards its values to the step and reports the
 * end through the completion. The natural end, stop and the destructor all meet in finish, which
 * posts the completion at most once.
 */
#include "platform/qt/Animation.h"

#include <atomic>
#include <cmath>

#include <QVariantAnimation>

#include "platform/dispatch/MainExecutor.h"

namespace platform {
namespace {

std::atomic<double>& factorSlot() {
  static std::atomic<double> factor{1.0};
  return factor;
}

}  // namespace

double animationDurationFactor() { return factorSlot().load(); }

void setAnimationDurationFactor(double factor) {
  factorSlot().store(std::isfinite(factor) && factor > 0 ? factor : 0.0);
}

ViewAnimation::ViewAnimation(QObject& owner, Step step, Completion completion)
    : QObject(&owner), step_(std::move(step)), completion_(std::move(completion)) {}

ViewAnimation::~ViewAnimation() {
  // The owner went first; without a main queue left (the process is ending) the completion is dropped.
  if (completion_ && !isMainThread()) completion_ = nullptr;
  // After a natural end or a stop the completion is already empty, so this posts nothing.
  finish(false);
}

QPointer<ViewAnimation> ViewAnimation::start(QObject& owner, Duration duration, Step step, Completion completion,
                                             QEasingCurve curve, int loops) {
  auto* run = new ViewAnimation(owner, std::move(step), std::move(completion));
  const double ms = std::chrono::duration<double, std::milli>(duration).count() * animationDurationFactor();
  // Qt counts durations in whole milliseconds, so anything shorter ends at once: 250 ms at a
  // factor of 0.002 is 0.5 ms.
  if (!(ms >= 1.0)) {
    if (run->step_) run->step_(1.0);
    run->finish(true);
    run->deleteLater();
    return run;
  }
  run->animation_ = new QVariantAnimation(run);
  run->animation_->setStartValue(0.0);
  run->animation_->setEndValue(1.0);
  run->animation_->setDuration(static_cast<int>(std::lround(ms)));
  run->animation_->setEasingCurve(curve);
  // Qt would repeat forever at -1 and not play at 0.
  run->animation_->setLoopCount(std::max(loops, 1));
  connect(run->animation_, &QVariantAnimation::valueChanged, run, [run](const QVariant& value) {
    if (run->step_) run->step_(value.toDouble());
  });
  connect(run->animation_, &QVariantAnimation::finished, run, [run] {
    run->finish(true);
    run->deleteLater();
  });
  run->animation_->start();
  return run;
}

void ViewAnimation::stop() {
  if (animation_) {
    // Disconnected first, so that stopping cannot deliver another value or a finished signal.
    animation_->disconnect(this);
    animation_->stop();
    animation_ = nullptr;
  }
  finish(false);
  deleteLater();
}

void ViewAnimation::finish(bool finished) {
  step_ = nullptr;
  if (!completion_) return;
  mainExecutor()->post([completion = std::move(completion_), finished] { completion(finished); });
  // A moved-from std::function has an unspecified state; the reset makes a later finish return
  // early.
  completion_ = nullptr;
}

}  // namespace platform
