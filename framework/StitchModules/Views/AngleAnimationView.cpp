/*
 * Paints two stacks of image planes in perspective, a fixed green one and a red one that follows
 * the poses given to transformXYZ. A pose either becomes the red model's transform or, when angleY
 * is non-zero and no hint runs, starts a turn animation that changes only hintAngle_. Painting
 * combines the two through modelTransform, so the animation leaves the stored pose alone.
 * canChange_ is cleared when a hint starts and set again by animationDidStop; meanwhile it blocks
 * a second hint and hiddenAndReset.
 */
#include "StitchModules/Views/AngleAnimationView.h"

#include <chrono>
#include <numbers>

#include <QPainter>

#include "Utils/Constants.h"
#include "View/BundleImage.h"
#include "platform/dispatch/MainExecutor.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

constexpr double kPerspective = -0.001;
constexpr QSizeF kViewSize(180, 215);
constexpr QRectF kDiceFrame(30, 0, 120, 215);
constexpr double kHintStart = 1.2;  // radians about y

// Takes degrees and returns radians: -60 gives about -1.047.
double degrees(double value) { return value * std::numbers::pi / 180; }

}  // namespace

AngleAnimationView::AngleAnimationView(QWidget* parent)
    : QWidget(parent), target_(addDice(Qt::green, true)), model_(addDice(Qt::red, false)) {
  setGeometry(static_cast<int>((Constants::mainWidth() - kViewSize.width()) / 2),
              static_cast<int>((Constants::mainHeight() - kViewSize.height()) / 2), static_cast<int>(kViewSize.width()),
              static_cast<int>(kViewSize.height()));
}

AngleAnimationView::Dice AngleAnimationView::addDice(QColor color, bool isHiddenPhone) {
  Dice dice;
  const Transform3D none = Transform3D::identity();
  const QRectF whole(0, 0, 120, 215);
  if (!isHiddenPhone) {
    // The phone image spans y from about 132.2 to 203.3, inside the model's height of 215.
    dice.planes.push_back({bundleImage("shoot_phone"), QRectF(25, 1190.0 / 9, 40, 640.0 / 9),
                           none.translated(0, 0, 70), Qt::transparent});
    dice.planes.push_back({bundleImage("shoot_side"), whole,
                           none.rotated(degrees(-60), 0, 1, 0).translated(0, 0, 33), Qt::transparent});
    dice.planes.push_back({bundleImage("shoot_side"), whole,
                           none.rotated(degrees(-120), 0, 1, 0).translated(0, 0, -33), Qt::transparent});
  }
  QColor backdrop = color;
  backdrop.setAlphaF(0.5f);
  dice.planes.push_back({bundleImage("shoot_frame"), whole,
                         none.rotated(std::numbers::pi, 0, 1, 0).translated(0, 0, 35), backdrop});
  dice.sublayerTransform = transform(0, 0);
  return dice;
}

Transform3D AngleAnimationView::transform(double angleX, double angleZ) {
  const Transform3D p = Transform3D::perspective(kPerspective);
  // Both factors carry the perspective, so even the upright pose, transform(0, 0), is the
  // perspective matrix squared and not the identity.
  return p.rotated(angleX, 1, 0, 0) * p.rotated(angleZ, 0, 0, 1);
}

Transform3D AngleAnimationView::modelTransform() const {
  // The hint's rotation counts only while hint_ is set, so a leftover hintAngle_ has no effect
  // after the end.
  return hint_ ? model_.sublayerTransform.rotated(hintAngle_, 0, 1, 0) : model_.sublayerTransform;
}

void AngleAnimationView::transformXYZ(double angleX, double angleY, double angleZ, bool /*isStable*/) {
  show();
  // A non-zero angleY that arrives while the hint runs falls through: the hint is stopped, angleX
  // and angleZ are applied, and y is stored as 0.
  if (angleY != 0 && canChange_) {
    canChange_ = false;
    model_.sublayerTransform = transform(0, 0);
    showRotationYAnimation();
    if (callBack) callBack(true, true);
    return;
  }
  transform3DAngle_ = {angleX, 0, angleZ};
  if (hint_) hint_->stop();
  hint_ = nullptr;
  beginTime_ = platform::secondsSince1970(platform::mainExecutor()->clock().wallNow());
  model_.sublayerTransform = transform(angleX, angleZ);
  update();
  if (callBack) callBack(false, false);
}

void AngleAnimationView::showRotationYAnimation() {
  hintAngle_ = kHintStart;
  hint_ = platform::ViewAnimation::start(
      *this, 1s,
      [this](double progress) {
        // The angle shrinks linearly in each run: at progress 0.5 it is 0.6 rad, at 1 it is 0.
        hintAngle_ = kHintStart * (1 - progress);
        update();
      },
      [self = QPointer<AngleAnimationView>(this)](bool finished) {
        // The QPointer turns null when the widget is destroyed, so an end reported after that is
        // ignored.
        if (self) self->animationDidStop(finished);
      },
      QEasingCurve::Linear, 2);
}

void AngleAnimationView::animationDidStop(bool) {
  canChange_ = true;
  hint_ = nullptr;
  update();
}

void AngleAnimationView::hiddenAndReset() {
  // A call during the hint is dropped, not postponed: the view stays visible until a later call.
  if (!canChange_) return;
  hide();
  transform3DAngle_ = {};
  model_.sublayerTransform = transform(0, 0);
}

void AngleAnimationView::paintDice(QPainter& painter, const Dice& dice, const Transform3D& sublayerTransform) const {
  const QPointF centre(kDiceFrame.width() / 2, kDiceFrame.height() / 2);
  for (const Plane& plane : dice.planes) {
    const auto quad = projectedLayer(plane.frame, plane.transform, centre, sublayerTransform);
    if (!quad) continue;
    // The quad is in model coordinates and is shifted by (30, 0) into the view. A plane without a
    // quad or a mapping is skipped and the others are still painted.
    const auto onto = transformOnto(plane.frame.size(), quad->translated(kDiceFrame.topLeft()));
    if (!onto) continue;
    painter.setTransform(*onto);
    const QRectF local(QPointF(), plane.frame.size());
    if (plane.background.alpha() > 0) painter.fillRect(local, plane.background);
    if (!plane.image.isNull()) painter.drawImage(local, plane.image);
  }
  painter.resetTransform();
}

// Planes are painted in the order they were added, as a flat layer tree renders them.
void AngleAnimationView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  paintDice(painter, target_, target_.sublayerTransform);
  paintDice(painter, model_, modelTransform());
}

}  // namespace vantelle
