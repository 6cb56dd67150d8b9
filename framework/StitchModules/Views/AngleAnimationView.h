#pragma once

#include <array>
#include <functional>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "View/Transform3D.h"
#include "platform/qt/Animation.h"

namespace vantelle {

// The tilt guide in the middle of the photo-series screen: a green outline marks the upright
// pose and a red phone model in front of it turns in 3-D with the device's tilt. Both models are
// flat image planes with 3-D transforms under a perspective of m34 = -0.001, painted by this one
// widget. A turn hint (a y rotation from 1.2 rad back to 0, twice in 1 s each) asks the user to
// turn the phone; pose updates do not start another one while it runs.
class AngleAnimationView final : public QWidget {
 public:
  // 180 x 215, centred on the main screen (Constants::mainWidth, mainHeight).
  explicit AngleAnimationView(QWidget* parent = nullptr);

  // Called after every pose update: (true, true) when it started the turn hint, (false, false)
  // otherwise.
  std::function<void(bool, bool)> callBack;

  // False while the turn hint runs.
  bool canChange() const { return canChange_; }
  // The last pose applied (x, y, z in radians; y stays 0).
  const std::array<double, 3>& transform3DAngle() const { return transform3DAngle_; }
  // Seconds since 1970 of the last pose update (the main executor's wall clock).
  double beginTime() const { return beginTime_; }

  // Shows the view and turns the model to pitch `angleX` and yaw `angleZ`; a non-zero `angleY`
  // starts the turn hint instead when none runs. `isStable` has no effect.
  void transformXYZ(double angleX, double angleY, double angleZ, bool isStable);

  // Hides the view and puts the model upright, unless the turn hint runs.
  void hiddenAndReset();

  // The end of the turn hint, run to its end or stopped.
  void animationDidStop(bool finished);

  // The model's sublayer transform as drawn now, the turn hint's rotation included.
  Transform3D modelTransform() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // One image plane of a model: its frame in the model, its own transform and backdrop.
  struct Plane {
    QImage image;
    QRectF frame;
    Transform3D transform;
    QColor background;  // transparent: none
  };
  // One model: a 120 x 215 container of planes at (30, 0) in the view.
  struct Dice {
    std::vector<Plane> planes;
    Transform3D sublayerTransform;
  };

  static Dice addDice(QColor color, bool isHiddenPhone);
  // The model's sublayer transform for a pose: (P rotated by x about x) then (P rotated by z about z).
  static Transform3D transform(double angleX, double angleZ);
  void showRotationYAnimation();
  void paintDice(QPainter& painter, const Dice& dice, const Transform3D& sublayerTransform) const;

  Dice target_;                 // green, upright
  Dice model_;                  // red, the one that turns
  double hintAngle_ = 0;        // the turn hint's y rotation while it runs
  QPointer<platform::ViewAnimation> hint_;
  bool canChange_ = true;
  std::array<double, 3> transform3DAngle_{};
  double beginTime_ = 0;
};

}  // namespace vantelle
