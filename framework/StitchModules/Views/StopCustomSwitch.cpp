/*
 * Lets a knob be dragged along a track and settles it at one end. funLeftRight moves the knob with
 * the finger and on release passes the requested state to commitStateChange, which slides the knob
 * back if nothing changes and otherwise consults the handler and lays the switch out for the
 * outcome. Positions come from a StopSwitchGeometry built anew from the current size and config.
 * snap_ refers to the latest slide, which is stopped before a layout, a new drag or another slide
 * moves the knob.
 */
#include "StitchModules/Views/StopCustomSwitch.h"

#include <chrono>

#include "Utils/NumberText.h"
#include "View/BundleImage.h"
#include "View/Colors.h"
#include "View/Fonts.h"
#include "platform/qt/Animation.h"
#include "platform/qt/FrameAnimation.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/Layer.h"
#include "platform/qt/TextView.h"

namespace vantelle {
namespace {

constexpr double kMaxCountHeight = 46;
constexpr std::chrono::milliseconds kSnapDuration{250};

// Rounds outward so that no edge is cut off: top 2.5 with height 35 becomes top 2 with height 36.
QRect toRect(const QRectF& rect) { return rect.toAlignedRect(); }

}  // namespace

// Members are initialised in the order of their declaration, so bgView_ and pointView_ must stay
// declared before the children built on them. Creating the track before the knob also puts the
// knob on top.
StopCustomSwitch::StopCustomSwitch(QWidget* parent)
    : QWidget(parent),
      bgView_(new QWidget(this)),
      showGuidView_(new platform::ImageView(bgView_)),
      pointView_(new QWidget(this)),
      showTakeCount_(new platform::TextView(pointView_)) {
  platform::Layer::of(*bgView_).setMasksToBounds(true);
  // The drag recogniser sits on the knob alone; presses on the track and its arrow fall through to
  // the switch.
  bgView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  new platform::PanRecognizer(*pointView_, [this](platform::GesturePhase phase, QPointF translation, QPointF) {
    funLeftRight(phase, translation);
  });
  showTakeCount_->setTextColor(colorFromHex("48B2FF"));
  showTakeCount_->setFont(systemFont(26));
  showTakeCount_->setTextAlignment(Qt::AlignHCenter);
  showTakeCount_->setText("0");
  // The label lies on the knob, which has to receive the press for a drag to begin.
  showTakeCount_->setUserInteractionEnabled(false);
  showTakeCount_->setGeometry(0, 0, pointView_->width(), 1);
}

void StopCustomSwitch::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const StopSwitchGeometry g = geometry();
  bgView_->setGeometry(toRect(g.track()));
  showGuidView_->setGeometry(toRect(g.arrow()));
  updateUI();
}

void StopCustomSwitch::updateUI() {
  const StopSwitchGeometry g = geometry();
  const double s = g.knobSide();
  platform::Layer::of(*bgView_).setCornerRadius(g.track().height() / 2);
  platform::Layer::of(*bgView_).setBackgroundColor(Qt::transparent);
  platform::Layer::of(*pointView_).setCornerRadius(s / 2);
  platform::Layer::of(*pointView_).setBackgroundColor(Qt::white);
  // A slide still running would go on moving the knob away from the place set next.
  if (snap_) snap_->stop();
  pointView_->setGeometry(toRect(g.knob(isOn_)));
  applyStyle(isOn_);
  showTakeCount_->resize(static_cast<int>(s), showTakeCount_->height());
  centreCount();
}

void StopCustomSwitch::centreCount() {
  const QSize count = showTakeCount_->size();
  showTakeCount_->move((pointView_->width() - count.width()) / 2, (pointView_->height() - count.height()) / 2);
}

// Both states: a clear track with a white 2 pt border and a white knob; the arrow only while off.
void StopCustomSwitch::applyStyle(bool on) {
  platform::Layer& track = platform::Layer::of(*bgView_);
  track.setBackgroundColor(Qt::transparent);
  track.setBorderColor(Qt::white);
  track.setBorderWidth(2);
  platform::Layer::of(*pointView_).setBackgroundColor(Qt::white);
  if (!on) {
    showGuidView_->setImage(bundleImage("ic_button_arrow"));
    showGuidView_->setContentMode(platform::ContentMode::aspectFit);
  }
  showGuidView_->setVisible(!on);
}

void StopCustomSwitch::updateTakeCount(int count) {
  totalCount_ = count;
  showTakeCount_->setText(QString::fromStdString(integerText(count)));
  // The fitted height can differ from the last one, so the label has to be centred again
  // afterwards.
  showTakeCount_->fitHeight(pointView_->width(), kMaxCountHeight);
  centreCount();
}

void StopCustomSwitch::funLeftRight(platform::GesturePhase phase, QPointF translation) {
  const StopSwitchGeometry g = geometry();
  switch (phase) {
    case platform::GesturePhase::began:
      // Makes the first step count from the press. The case falls through so that movement already
      // reported with the start is applied too.
      lastTranslation_ = QPointF();
      if (snap_) snap_->stop();
      [[fallthrough]];
    case platform::GesturePhase::changed: {
      // The recogniser reports the movement since the press; the knob follows each step of it.
      const double step = translation.x() - lastTranslation_.x();
      // Remembers the total so that the next report yields just the difference: totals of 10 and
      // then 25 move the knob by 10 and then 15.
      lastTranslation_ = translation;
      const QRectF knob = pointView_->geometry();
      const double x = g.clampKnobCentre(knob.center().x() + step, knob.width());
      // The height comes from the track, so vertical finger movement has no effect.
      const double y = g.track().center().y();
      pointView_->move(static_cast<int>(std::lround(x - knob.width() / 2)),
                       static_cast<int>(std::lround(y - knob.height() / 2)));
      break;
    }
    case platform::GesturePhase::ended:
      // Converting to QRectF keeps the exact middle: a knob 30 wide at x = 0 has its centre at 15,
      // while QRect::center() would give 14.
      commitStateChange(g.asksForOn(QRectF(pointView_->geometry()).center().x()));
      break;
  }
}

void StopCustomSwitch::commitStateChange(bool to) {
  // A drag let go on the side of the current state changes nothing, so the handler is not asked.
  // stateChanges passes the opposite state and so gets past this test.
  if (to == isOn_) {
    animateToState(to);
    return;
  }
  // Without a handle every change is accepted; a refused one leaves the state as it was.
  if (!valueChangedHandle_ || valueChangedHandle_(to)) isOn_ = to;
  updateUI();
  animateToState(isOn_);
}

void StopCustomSwitch::animateToState(bool on) {
  const StopSwitchGeometry g = geometry();
  const QRectF from = pointView_->geometry();
  QRectF to = g.knob(on);
  // The knob has whole-pixel dimensions after layout; keeping them makes the slide a pure move
  // without a change of size.
  to.setSize(from.size());
  if (snap_) snap_->stop();
  // The callback can run after the switch is gone, so it holds a QPointer instead of a bare
  // `this`.
  snap_ = platform::animateFrame(
      *pointView_, to, kSnapDuration,
      // A snap cut short by a newer layout leaves the style to that layout.
      [self = QPointer<StopCustomSwitch>(this), on](bool finished) {
        if (self && finished) self->applyStyle(on);
      });
}

}  // namespace vantelle
