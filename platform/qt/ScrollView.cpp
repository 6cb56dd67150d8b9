/*
 * Moves one large content widget behind the view's edges to scroll it, and scales a widget inside
 * that content to zoom. Drags, settling animations and zooms all go through setContentOffset,
 * which stores the offset, places the content by layoutContent and then calls the scroll handler.
 * Clamping is left to the callers, so a bouncing drag can pass the ends and is brought back when
 * it finishes. Zooming changes the size first and then corrects the offset.
 */
#include "platform/qt/ScrollView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform {
namespace {

constexpr std::chrono::milliseconds kSettleDuration{250};
constexpr double kPageTurnFraction = 0.2;  // of a page: a drag this long turns the page

}  // namespace

ScrollView::ScrollView(QWidget* parent) : QWidget(parent), content_(new QWidget(this)) {
  new PanRecognizer(*this, [this](GesturePhase phase, QPointF translation, QPointF) { drag(phase, translation); });
  layoutContent();
}

// The offset is kept as it is, even if it now lies beyond smaller content.
void ScrollView::setContentSize(QSizeF size) {
  contentSize_ = size;
  layoutContent();
}

void ScrollView::setContentOffset(QPointF offset, bool animated) {
  // A settling animation left running would overwrite the new offset at its next step.
  if (scrolling_) scrolling_->stop();
  if (!animated) {
    offset_ = offset;
    layoutContent();
    if (didScroll_) didScroll_();
    return;
  }
  const QPointF from = offset_;
  scrolling_ = ViewAnimation::start(*this, kSettleDuration, [this, from, offset](double progress) {
    offset_ = from + (offset - from) * progress;
    layoutContent();
    if (didScroll_) didScroll_();
  }, {}, QEasingCurve::OutCubic);
}

void ScrollView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutContent();
}

// Content 1000 wide in a view 400 wide gives 600; content 300 wide gives 0. The result is not
// negative, as std::clamp in clampedOffset requires.
QPointF ScrollView::maximumOffset() const {
  return {std::max(contentSize_.width() - width(), 0.0), std::max(contentSize_.height() - height(), 0.0)};
}

QPointF ScrollView::clampedOffset(QPointF offset) const {
  const QPointF most = maximumOffset();
  return {std::clamp(offset.x(), 0.0, most.x()), std::clamp(offset.y(), 0.0, most.y())};
}

void ScrollView::layoutContent() {
  // Rounded up, so a fractional size such as 100.2 becomes 101 and its last pixel is not cut off.
  const int w = static_cast<int>(std::ceil(std::max(contentSize_.width(), static_cast<double>(width()))));
  const int h = static_cast<int>(std::ceil(std::max(contentSize_.height(), static_cast<double>(height()))));
  content_->setGeometry(static_cast<int>(std::lround(-offset_.x())), static_cast<int>(std::lround(-offset_.y())), w, h);
}

void ScrollView::drag(GesturePhase phase, QPointF translation) {
  if (!scrollEnabled_) return;
  const QPointF most = maximumOffset();
  // A direction without content to scroll stays put.
  if (most.x() <= 0 && !bounces_) translation.setX(0);
  if (most.y() <= 0 && !bounces_) translation.setY(0);
  if (phase == GesturePhase::began) {
    if (scrolling_) scrolling_->stop();
    // Read after the stop, so a drag that catches moving content goes on from where it is.
    dragStart_ = offset_;
  }
  // Counted from the start of the drag, not from the last move. Dragging left by 50 raises the
  // offset by 50.
  QPointF offset = dragStart_ - translation;
  if (!bounces_) offset = clampedOffset(offset);
  if (phase != GesturePhase::ended) {
    setContentOffset(offset);
    return;
  }
  const QPointF target = paging_ ? pageTarget(translation) : clampedOffset(offset);
  // When the content already rests on the target, no animation starts and the scroll handler is
  // not called.
  if (target != offset_) setContentOffset(target, true);
}

// The page the drag started on, or its neighbour when the drag went far enough that way.
QPointF ScrollView::pageTarget(QPointF translation) const {
  const QPointF most = maximumOffset();
  // With a page of 400 and a start at 400, a drag of -100 passes the threshold of 80 and aims at
  // page 2, offset 800; one of -50 returns to 400. If the content ends at a limit of 600, the 800
  // becomes 600. A view without extent gives 0 and avoids the division.
  const auto axis = [](double start, double moved, double page, double limit) {
    if (page <= 0) return 0.0;
    double index = std::round(start / page);
    if (moved <= -kPageTurnFraction * page) index += 1;
    if (moved >= kPageTurnFraction * page) index -= 1;
    return std::clamp(index * page, 0.0, limit);
  };
  return {axis(dragStart_.x(), translation.x(), width(), most.x()), axis(dragStart_.y(), translation.y(), height(), most.y())};
}

ZoomView::ZoomView(QWidget* parent) : ScrollView(parent) {
  // The reported scale multiplies the current one, so it counts as a change since the last call.
  new PinchRecognizer(*this, [this](double scale, QPointF centre) { zoom(zoomScale_ * scale, centre); });
}

void ZoomView::setZoomView(QWidget* view, QSizeF size) {
  zoomView_ = view;
  zoomBaseSize_ = size;
  zoomScale_ = 1;
}

// Limits may come in either order, since std::clamp needs the lower first. The current scale is
// not adjusted until the next zoom.
void ZoomView::setZoomLimits(double minimum, double maximum) {
  minimumZoomScale_ = std::min(minimum, maximum);
  maximumZoomScale_ = std::max(minimum, maximum);
}

// With the centre at the origin, the content at the view's top-left corner stays put, as far as
// clamping allows.
void ZoomView::setZoomScale(double scale) { zoom(scale, QPointF()); }

void ZoomView::zoom(double scale, QPointF centre) {
  // Clamping would let a NaN through, and it would then stay in zoomScale_.
  if (!zoomView_ || !std::isfinite(scale)) return;
  scale = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
  // Taken after clamping, so the offset follows the zoom that really happens. From scale 1 to 2
  // with offset 100 and centre 50, the new offset is (100 + 50) * 2 - 50 = 250.
  const double change = scale / zoomScale_;
  zoomScale_ = scale;
  const QSizeF size = zoomBaseSize_ * scale;
  zoomView_->resize(static_cast<int>(std::lround(size.width())), static_cast<int>(std::lround(size.height())));
  // Must come before the offset is set, because clampedOffset measures against the content size.
  setContentSize(size);
  // The content point under the centre stays under it.
  setContentOffset(clampedOffset((contentOffset() + centre) * change - centre));
  // Runs after the scroll handler, and also when clamping left the scale unchanged.
  if (didZoom_) didZoom_();
}

}  // namespace platform
