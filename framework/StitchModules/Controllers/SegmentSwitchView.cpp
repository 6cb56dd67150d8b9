/*
 * Shows a row of equally wide buttons with a highlight that slides behind the selected one. A
 * click only reports the index through onSelect; the highlight moves when setSelectedIndex is
 * called, so the owner decides whether a choice takes effect. Buttons and highlight get their
 * frames from the same function, segmentItemFrame, which keeps them aligned. A resize places the
 * highlight at once, a selection animates it.
 */
#include "StitchModules/Controllers/SegmentSwitchView.h"

#include <chrono>

#include "View/Fonts.h"
#include "platform/qt/Button.h"
#include "platform/qt/Layer.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

constexpr double kInset = 4;

QRectF interpolated(const QRectF& from, const QRectF& to, double progress) {
  // Position and size move in step: from x = 4 to x = 104, a progress of 0.25 gives 29.
  return {from.topLeft() + (to.topLeft() - from.topLeft()) * progress,
          from.size() + (to.size() - from.size()) * progress};
}

}  // namespace

QRectF segmentItemFrame(QSizeF size, int count, int index) {
  // The inset surrounds the whole row, with no gap between items: 208 x 40 with 2 items gives a
  // width of 100, so item 1 lies at x = 104, y = 4 and is 100 x 32. Without items the width is 0,
  // which avoids a division by zero.
  const double width = count > 0 ? (size.width() - 2 * kInset) / count : 0;
  return {kInset + index * width, kInset, width, size.height() - 2 * kInset};
}

SegmentSwitchView::SegmentSwitchView(const std::vector<std::string>& items) : selectionView_(new QWidget(this)) {
  auto& layer = platform::Layer::of(*this);
  layer.setBackgroundColor(QColor(255, 255, 255, 31));
  layer.setCornerRadius(16);
  layer.setMasksToBounds(true);
  auto& highlight = platform::Layer::of(*selectionView_);
  highlight.setBackgroundColor(QColor(Qt::black));
  highlight.setCornerRadius(12);
  highlight.setMasksToBounds(true);
  for (int index = 0; index < static_cast<int>(items.size()); ++index) {
    auto* button = new platform::Button(this);
    button->setTitle(QString::fromStdString(items[index]));
    button->setTitleColor(Qt::white);
    button->setFont(systemFont(14, QFont::Bold));
    // The index is captured by value, since the loop variable is gone by the time a click arrives.
    connect(button, &platform::Button::clicked, this, [this, index] { onBtn(index); });
    buttons_.push_back(button);
  }
}

void SegmentSwitchView::setSelectedIndex(int index) {
  // Does not call onSelect, so an owner may call this from its onSelect handler without starting a
  // loop. The index must name an existing item, as the highlight's frame is computed from it
  // directly.
  selectedIndex_ = index;
  updateUI(true);
}

void SegmentSwitchView::onBtn(int tag) {
  // A click on the item already selected is not reported.
  if (tag == selectedIndex_) return;
  if (onSelect) onSelect(tag);
}

void SegmentSwitchView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int count = static_cast<int>(buttons_.size());
  for (int index = 0; index < count; ++index) {
    buttons_[index]->setGeometry(segmentItemFrame(QSizeF(size()), count, index).toRect());
  }
  updateUI(false);
}

void SegmentSwitchView::updateUI(bool animated) {
  const QRectF target = segmentItemFrame(QSizeF(size()), static_cast<int>(buttons_.size()), selectedIndex_);
  // A slide still running would keep setting the geometry and compete with the new target.
  if (slide_) slide_->stop();
  if (animated) {
    // Starts where the highlight is at this moment, so a selection made during a slide continues
    // from there without a jump.
    const QRectF from(selectionView_->geometry());
    slide_ = platform::ViewAnimation::start(*selectionView_, 250ms,
                                   [view = QPointer<QWidget>(selectionView_), from, target](double progress) {
                                     if (view) view->setGeometry(interpolated(from, target, progress).toRect());
                                   });
  } else {
    selectionView_->setGeometry(target.toRect());
  }
  for (int index = 0; index < static_cast<int>(buttons_.size()); ++index) {
    const bool selected = index == selectedIndex_;
    buttons_[index]->setTitleColor(selected ? QColor(Qt::white) : QColor(255, 255, 255, 179));
    buttons_[index]->setFont(systemFont(16, selected ? QFont::Bold : QFont::Normal));
  }
  // The order matters: the highlight is opaque black, and raising the buttons after it keeps their
  // titles visible on top.
  selectionView_->raise();
  for (platform::Button* button : buttons_) button->raise();
}

}  // namespace vantelle
