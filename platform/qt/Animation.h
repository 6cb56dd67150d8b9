#pragma once

#include <functional>

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

#include "platform/dispatch/Clock.h"

class QVariantAnimation;

namespace platform {

// Scales the duration of every view animation; 1 by default, 0 makes animations end at once
// (widget tests), so their completions run on the next turn of the main executor.
double animationDurationFactor();
// Sets the factor; negative or non-finite values count as 0.
void setAnimationDurationFactor(double factor);

// One running view animation: `step` receives the eased progress from 0 to 1 on the main thread,
// and `completion` runs once on the main executor, with true when the animation ran to its end
// and false when it was stopped. It belongs to its owner object: when the owner goes, the steps
// stop and the completion still runs, with false.
class ViewAnimation final : public QObject {
 public:
  using Step = std::function<void(double progress)>;
  using Completion = std::function<void(bool finished)>;

  // Starts an animation of `duration` (times the duration factor), played `loops` times; with a
  // zero scaled duration `step(1)` runs at once and the completion is posted.
  static QPointer<ViewAnimation> start(QObject& owner, Duration duration, Step step, Completion completion = {},
                                       QEasingCurve curve = QEasingCurve::InOutQuad, int loops = 1);

  // Ends the animation where it is; the completion gets false. Nothing once it has ended.
  void stop();

  ~ViewAnimation() override;

 private:
  ViewAnimation(QObject& owner, Step step, Completion completion);
  void finish(bool finished);

  Step step_;
  Completion completion_;          // emptied once posted
  QVariantAnimation* animation_ = nullptr;  // child; none for instant animations
};

}  // namespace platform
