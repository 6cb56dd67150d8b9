#pragma once

#include <functional>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "StitchModules/Views/TipStep.h"
#include "platform/qt/GradientLayer.h"

class QLabel;

namespace platform {
class Button;
}

namespace vantelle {

// The colours of the flow screen's tip bubble.
struct TipBubbleUIConfig {
  static QColor gradientStartColor();       // "#239CF4", the bubble's left end
  static QColor gradientEndColor();         // "#1569D8", its right end
  static QColor buttonNormalColor();        // "#239CF4", both buttons
  static QColor buttonSelectedBgColor();    // "#D1EBFF", the step button when selected
  static QColor buttonSelectedTextColor();  // "#239CF4", its title when selected
  static QColor shadowColor();              // "#002F6A", the bubble's shadow
};

// The tip's bubble: a left-to-right blue gradient with corners of 12 pt, a 2 pt white border and a
// soft shadow below.
class GradientBubbleView final : public QWidget {
 public:
  explicit GradientBubbleView(QWidget* parent = nullptr);

  const platform::GradientLayer& gradientLayer() const { return gradientLayer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  platform::GradientLayer gradientLayer_;
};

// The dashed pointer line from the bubble to the control it explains, ending in a small circle.
class DashLineWithCircleView final : public QWidget {
 public:
  explicit DashLineWithCircleView(QWidget* parent = nullptr);

  QColor lineColor() const { return lineColor_; }
  double circleRadius() const { return circleRadius_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor lineColor_;
  double circleRadius_ = 8;
};

// The flow screen's two-step first-use tip: a bubble with the message of the current step, a step
// button ("next" on the brightness step, "back" on the zoom step), on the zoom step a got-it button
// that removes the tip, and a dashed line from the bubble towards the control the step explains. The
// bubble is at most 240 pt wide and grows in height with its text; the tip view takes the size of
// its content, keeping its right edge where the owner put it. Main thread only.
class TipBubbleView final : public QWidget {
 public:
  // A tip for a view `superViewWidth` points wide, on the brightness step.
  explicit TipBubbleView(int superViewWidth);

  // Called with true after a change to the zoom step, with false after one back to brightness.
  using NextHandler = std::function<void(bool)>;
  void setNextHandler(NextHandler handler) { nextHandler_ = std::move(handler); }

  // Moves the tip vertically until the bubble is level with `control` (and keeps it so).
  void updatePosition(QWidget& control);

  TipStep currentStep() const { return currentStep_; }
  GradientBubbleView* bubbleView() const { return bubbleView_; }
  QLabel* label() const { return label_; }
  platform::Button* gotItButton() const { return gotItButton_; }
  platform::Button* stepButton() const { return stepButton_; }
  DashLineWithCircleView* dashLineView() const { return dashLineView_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void stepButtonTapped();
  void dismissSelf();
  void updateUI(TipStep step);
  void relayout();

  GradientBubbleView* bubbleView_;
  QLabel* label_;
  platform::Button* gotItButton_;
  platform::Button* stepButton_;
  DashLineWithCircleView* dashLineView_;
  TipStep currentStep_ = TipStep::brightness;
  NextHandler nextHandler_;
  int dashLength_;
  bool laidOut_ = false;      // until the first layout the tip starts at x = 0
  QPointer<QWidget> anchor_;  // the control the bubble is level with
};

}  // namespace vantelle
