/*
 * Draws a dimming overlay with a spinner above a progress text and fades it in and out. Both a new
 * text and a resize lead to layoutContent, which computes all positions by hand. The fades run
 * after show and hide have returned, so their callbacks hold guarded pointers that turn null if
 * the overlay is deleted meanwhile, for example together with its parent view.
 */
#include "StitchModules/Controllers/ProgressAlertView.h"

#include <algorithm>
#include <chrono>

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include "Utils/LocalizationHelper.h"
#include "Utils/PlaceholderText.h"
#include "View/Fonts.h"
#include "platform/qt/ActivityIndicator.h"
#include "platform/qt/Animation.h"
#include "platform/qt/Layer.h"
#include "platform/qt/ViewHierarchy.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

constexpr int kIndicatorBox = 60;   // the spinner's box, centred over the text
constexpr int kIndicatorGap = 15;   // between that box and the text
constexpr int kLabelMargin = 16;    // the text's least distance from the sides
constexpr auto kFade = 300ms;

}  // namespace

ProgressAlertView::ProgressAlertView(QWidget* parent)
    : QWidget(parent), indicator_(new platform::ActivityIndicator(this)), messageLabel_(new QLabel(this)) {
  platform::Layer::of(*this).setBackgroundColor(QColor(0, 0, 0, 128));
  indicator_->setColor(Qt::white);
  indicator_->startAnimating();
  messageLabel_->setStyleSheet("color: white");
  messageLabel_->setFont(systemFont(16));
  messageLabel_->setAlignment(Qt::AlignCenter);
  messageLabel_->setWordWrap(true);
}

void ProgressAlertView::updateProgress(std::int64_t current, std::int64_t total) {
  const std::string format = LocalizationHelper::shared().localizedString("images_processing");
  messageLabel_->setText(QString::fromStdString(fillPlaceholders(format, {current, total})));
  // The new text may be wider or wrap differently, and no resize event follows from it, so the
  // layout is redone here.
  layoutContent();
}

void ProgressAlertView::show(QWidget& view) {
  setParent(&view);
  setGeometry(view.rect());
  raise();
  // Made transparent before it becomes visible, so it does not flash at full strength before the
  // first animation step.
  platform::setViewAlpha(*this, 0);
  // Qualified because the show(QWidget&) of this class hides the base's version without arguments.
  // The call is needed since setParent leaves the widget hidden.
  QWidget::show();
  platform::ViewAnimation::start(*this, kFade, [self = QPointer<QWidget>(this)](double progress) {
    if (self) platform::setViewAlpha(*self, progress);
  });
}

void ProgressAlertView::hide() {
  // Starts from the present opacity, so hiding in the middle of a fade-in does not jump: from 0.4,
  // half way through the fade-out gives 0.2.
  const double from = platform::viewAlpha(*this);
  platform::ViewAnimation::start(
      *this, kFade,
      [self = QPointer<QWidget>(this), from](double progress) {
        if (self) platform::setViewAlpha(*self, from * (1 - progress));
      },
      [self = QPointer<QWidget>(this)](bool) {
        // The flag passed to the completion is ignored, so the overlay is removed whichever value
        // it has.
        if (self) platform::removeFromSuperview(self);
      });
}

void ProgressAlertView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutContent();
}

// The text centred in the overlay, the spinner's box 15 pt above it.
void ProgressAlertView::layoutContent() {
  // The extra pixel keeps a text that fits exactly from being wrapped.
  const int lineWidth = QFontMetrics(messageLabel_->font()).horizontalAdvance(messageLabel_->text()) + 1;
  // In a 320 wide overlay a 400 wide line is limited to 320 - 32 = 288 and wraps. The lower bound
  // of 0 covers overlays narrower than the two margins.
  const int textWidth = std::max(0, std::min(lineWidth, width() - 2 * kLabelMargin));
  const int textHeight = std::max(messageLabel_->heightForWidth(textWidth), 0);
  const QRect text((width() - textWidth) / 2, (height() - textHeight) / 2, textWidth, textHeight);
  messageLabel_->setGeometry(text);
  // With the text's top at 300 the box starts at 300 - 15 - 60 = 225. The spinner keeps its own
  // preferred size and is only centred in the box.
  const QRect box((width() - kIndicatorBox) / 2, text.top() - kIndicatorGap - kIndicatorBox, kIndicatorBox,
                  kIndicatorBox);
  QRect spinner(QPoint(), indicator_->sizeHint());
  spinner.moveCenter(box.center());
  indicator_->setGeometry(spinner);
}

// QWidget's default handlers ignore mouse and wheel events, which sends them on to the parent;
// accepting them ends their path here.
void ProgressAlertView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ProgressAlertView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void ProgressAlertView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void ProgressAlertView::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace vantelle
