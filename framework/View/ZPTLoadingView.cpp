/*
 * Builds, places and removes a translucent waiting overlay on a container widget. Showing one
 * parents it to the container and makes it an event filter there, so a container resize reaches
 * eventFilter, whose setGeometry in turn leads to resizeEvent laying out the spinner and text. No
 * record of the current overlay is kept: both show and hide find overlays by searching the
 * container's direct children.
 */
#include "View/ZPTLoadingView.h"

#include <chrono>

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include "Utils/LocalizationHelper.h"
#include "View/Fonts.h"
#include "platform/qt/ActivityIndicator.h"
#include "platform/qt/Animation.h"
#include "platform/qt/Layer.h"
#include "platform/qt/ViewHierarchy.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

constexpr int kLabelGap = 8;    // between the spinner and the text
constexpr int kLabelMargin = 16;

// Collects into a separate vector so that callers can remove overlays without changing the child
// list while it is being walked.
std::vector<ZPTLoadingView*> overlaysIn(QWidget& container) {
  std::vector<ZPTLoadingView*> found;
  for (QObject* child : container.children()) {
    if (auto* overlay = dynamic_cast<ZPTLoadingView*>(child)) found.push_back(overlay);
  }
  return found;
}

}  // namespace

ZPTLoadingView::ZPTLoadingView(const std::optional<std::string>& message)
    : indicator_(new platform::ActivityIndicator(this)), messageLabel_(new QLabel(this)) {
  // Black at alpha 77 of 255, about 30 percent, so the content below stays visible.
  platform::Layer::of(*this).setBackgroundColor(QColor(0, 0, 0, 77));
  indicator_->setColor(Qt::white);
  indicator_->startAnimating();
  messageLabel_->setText(QString::fromStdString(
      message ? *message : LocalizationHelper::shared().localizedString("waiting_for_image_stitching_task")));
  messageLabel_->setStyleSheet("color: white");
  messageLabel_->setFont(systemFont(14));
  messageLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  messageLabel_->setWordWrap(true);
}

ZPTLoadingView* ZPTLoadingView::show(QWidget& container, const std::optional<std::string>& message) {
  for (ZPTLoadingView* old : overlaysIn(container)) platform::removeFromSuperview(old);
  auto* overlay = new ZPTLoadingView(message);
  overlay->setParent(&container);
  overlay->setGeometry(container.rect());
  container.installEventFilter(overlay);
  overlay->raise();
  // Qualified because the static show hides the inherited one. The call is needed since setParent
  // leaves a widget hidden.
  overlay->QWidget::show();
  platform::setViewAlpha(*overlay, 0);
  platform::ViewAnimation::start(*overlay, 250ms, [overlay](double p) { platform::setViewAlpha(*overlay, p); });
  return overlay;
}

void ZPTLoadingView::hide(QWidget& container, bool animated) {
  for (ZPTLoadingView* overlay : overlaysIn(container)) {
    if (!animated) {
      platform::removeFromSuperview(overlay);
      continue;
    }
    // Fades from the current alpha, so hiding during the fade-in does not jump to full: from 0.4,
    // halfway through gives 0.4 * (1 - 0.5) = 0.2.
    const double from = platform::viewAlpha(*overlay);
    platform::ViewAnimation::start(
        *overlay, 200ms, [overlay, from](double p) { platform::setViewAlpha(*overlay, from * (1 - p)); },
        [gone = QPointer<QWidget>(overlay)](bool) {
          if (gone) platform::removeFromSuperview(gone);
        });
  }
}

// The spinner in the middle, the text centred 8 pt under it.
void ZPTLoadingView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize spinner = indicator_->sizeHint();
  indicator_->setGeometry((width() - spinner.width()) / 2, (height() - spinner.height()) / 2, spinner.width(),
                          spinner.height());
  // As wide as the text on one line, wrapped only where the view is narrower.
  const int lineWidth = QFontMetrics(messageLabel_->font()).horizontalAdvance(messageLabel_->text()) + 1;
  // In a view 320 wide, a 400 wide line is cut to 320 - 32 = 288 and wraps, starting at x = 16.
  const int textWidth = std::min(lineWidth, width() - 2 * kLabelMargin);
  const int textHeight = messageLabel_->heightForWidth(textWidth);
  // QRect::bottom() is the last row inside the spinner, hence the + 1 before the gap. A
  // heightForWidth of -1 becomes 0.
  messageLabel_->setGeometry((width() - textWidth) / 2, indicator_->geometry().bottom() + 1 + kLabelGap, textWidth,
                             std::max(textHeight, 0));
}

// Follows the container's size, pinned to its edges.
bool ZPTLoadingView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  // Returning false lets the container still handle its own event.
  return false;
}

// Accepting the event stops Qt from passing it on to the parent widget; the three handlers below
// do the same.
void ZPTLoadingView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ZPTLoadingView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void ZPTLoadingView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void ZPTLoadingView::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace vantelle
