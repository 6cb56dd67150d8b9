#pragma once

#include <QPainterPath>
#include <QPointer>

#include "platform/qt/Button.h"

namespace vantelle {

// The small guide button that opens and closes the guide menu. While the menu is open
// (isOpenMenu false) it takes every click in its parent that no view in front of it takes: a
// transparent catcher lies directly under it and covers the parent.
class GuideButton final : public platform::Button {
 public:
  explicit GuideButton(QWidget* parent = nullptr);
  ~GuideButton() override;

  // True while the menu cards are hidden (at creation), false while they are shown.
  bool isOpenMenu() const { return isOpenMenu_; }
  void setOpenMenu(bool open);

  // Whether a click at `point` (button coordinates) is the button's: anywhere while the menu is
  // open, within its bounds otherwise.
  bool pointInside(QPointF point) const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateCatcher();
  void dropCatcher();

  bool isOpenMenu_ = true;
  QPointer<QWidget> catcher_;  // a sibling, directly under the button
};

// The white mode-guide card: a notch 12 pt wide and 8 pt high whose tip lies 16 pt left of the
// right edge, above a body with rounded corners (only the top ones while the panel has a task guide).
class TriangleButtonView final : public platform::Button {
 public:
  explicit TriangleButtonView(QWidget* parent = nullptr);

  // The notch as last drawn.
  const QPainterPath& triangle() const { return triangle_; }

  // Set by the panel: whether a task-guide card hangs below this one.
  bool hasTaskGuide() const { return hasTaskGuide_; }
  void setHasTaskGuide(bool taskGuide);

  // The notch and the body of a card of `size`.
  static QPainterPath notchPath(QSizeF size);
  static QPainterPath bodyPath(QSizeF size, bool taskGuide);

 protected:
  void drawBackground(QPainter& painter) override;

 private:
  QPainterPath triangle_;
  bool hasTaskGuide_ = false;
};

// The white task-guide card under the mode card: square top corners, bottom ones of radius 8.
class GuideTaskButtonView final : public platform::Button {
 public:
  explicit GuideTaskButtonView(QWidget* parent = nullptr) : platform::Button(parent) {}

  static QPainterPath bodyPath(QSizeF size);

 protected:
  void drawBackground(QPainter& painter) override;
};

}  // namespace vantelle
