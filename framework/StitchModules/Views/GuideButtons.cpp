/*
 * Implements a button that can receive clicks from its parent's whole area, and draws two white
 * cards that fit together. The button keeps an invisible sibling, the catcher, under itself and
 * forwards that widget's left clicks to its own click(). Changes of menu state, visibility,
 * stacking or parent all lead to updateCatcher(), which creates, places or hides the catcher. The
 * cards build their outlines in static functions of the size and fill them when their background
 * is drawn.
 */
#include "StitchModules/Views/GuideButtons.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "View/ViewExtensions.h"

namespace vantelle {
namespace {

constexpr double kCardRadius = 8;
constexpr double kNotchHeight = 8;

// Takes the clicks of the parent's area for the guide button above it.
class ClickCatcher final : public QWidget {
 public:
  ClickCatcher(QWidget& parent, platform::Button& button) : QWidget(&parent), button_(&button) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !button_) return;
    button_->setDown(true);
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release counts only after a press that set the button down; its position is not checked,
    // so dragging before letting go still clicks.
    if (event->button() != Qt::LeftButton || !button_ || !button_->isDown()) return;
    button_->setDown(false);
    button_->click();
    event->accept();
  }

 private:
  // Becomes null when the button is destroyed, which the handlers check before using it.
  QPointer<platform::Button> button_;
};

}  // namespace

GuideButton::GuideButton(QWidget* parent) : platform::Button(parent) {
  // The filter reports the parent's resizes, which the catcher has to follow.
  if (parent) parent->installEventFilter(this);
}

// The catcher is a child of the parent, not of the button, so it would outlive the button if it
// were not dropped here.
GuideButton::~GuideButton() { dropCatcher(); }

// Hidden at once, deleted by the event loop: the click that removes the button may still be inside
// the catcher's handler.
void GuideButton::dropCatcher() {
  if (!catcher_) return;
  catcher_->hide();
  catcher_->deleteLater();
  catcher_ = nullptr;
}

void GuideButton::setOpenMenu(bool open) {
  isOpenMenu_ = open;
  updateCatcher();
}

bool GuideButton::pointInside(QPointF point) const { return !isOpenMenu_ || QRectF(rect()).contains(point); }

bool GuideButton::event(QEvent* event) {
  switch (event->type()) {
    // parentWidget() is still the old parent here, so its filter and the catcher lying in it can
    // be removed; ParentChange then sets up the new parent.
    case QEvent::ParentAboutToChange:
      if (parentWidget()) parentWidget()->removeEventFilter(this);
      dropCatcher();
      break;
    case QEvent::ParentChange:
      if (parentWidget()) parentWidget()->installEventFilter(this);
      updateCatcher();
      break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
      updateCatcher();
      break;
    default:
      break;
  }
  return platform::Button::event(event);
}

bool GuideButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && catcher_) {
    catcher_->setGeometry(parentWidget()->rect());
  }
  // The filter only observes: the parent still handles its own resize.
  return false;
}

void GuideButton::updateCatcher() {
  QWidget* parent = parentWidget();
  // isHidden() is about the button's own state, so hiding just an ancestor does not end the
  // catching.
  const bool catching = parent && !isOpenMenu_ && !isHidden();
  if (!catching) {
    if (catcher_) catcher_->hide();
    return;
  }
  if (!catcher_) catcher_ = new ClickCatcher(*parent, *this);
  catcher_->setGeometry(parent->rect());
  // A new child starts on top of its siblings, so without this the catcher would cover the button
  // and the views in front of it.
  catcher_->stackUnder(this);
  catcher_->show();
}

TriangleButtonView::TriangleButtonView(QWidget* parent) : platform::Button(parent), triangle_(notchPath(size())) {}

void TriangleButtonView::setHasTaskGuide(bool taskGuide) {
  hasTaskGuide_ = taskGuide;
  update();
}

QPainterPath TriangleButtonView::notchPath(QSizeF size) {
  const double w = size.width();
  QPainterPath path;
  // A card 170 wide has the tip at (154, 0) and the base from x = 148 to x = 160 at y = 8, where
  // the body begins.
  path.moveTo(w - 16, 0);
  path.lineTo(w - 22, kNotchHeight);
  path.lineTo(w - 10, kNotchHeight);
  path.closeSubpath();
  return path;
}

QPainterPath TriangleButtonView::bodyPath(QSizeF size, bool taskGuide) {
  const QRectF body(0, kNotchHeight, size.width(), size.height() - kNotchHeight);
  return roundedRectPath(body, taskGuide ? RectCorner::topLeft | RectCorner::topRight : RectCorner::all, kCardRadius);
}

void TriangleButtonView::drawBackground(QPainter& painter) {
  platform::Button::drawBackground(painter);
  // Recomputed with each drawing, so that triangle() matches the size last painted.
  triangle_ = notchPath(size());
  painter.fillPath(triangle_, Qt::white);
  painter.fillPath(bodyPath(size(), hasTaskGuide_), Qt::white);
}

QPainterPath GuideTaskButtonView::bodyPath(QSizeF size) {
  return roundedRectPath(QRectF(QPointF(), size), RectCorner::bottomLeft | RectCorner::bottomRight, kCardRadius);
}

void GuideTaskButtonView::drawBackground(QPainter& painter) {
  platform::Button::drawBackground(painter);
  painter.fillPath(bodyPath(size()), Qt::white);
}

}  // namespace vantelle
