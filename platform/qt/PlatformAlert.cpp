/*
 * Builds a small modal card by hand from Qt widgets and reports which of its buttons was clicked.
 * Actions are collected first; loadView then makes one button for each, so an action added after
 * that has no button. Placement waits until the view is resized, when viewDidLayoutSubviews
 * computes the whole card from fixed pixel sizes and the measured text heights. A click goes
 * through tapped, which dismisses the alert and leaves the action's handler to run as the
 * completion.
 */
#include "platform/qt/PlatformAlert.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "platform/qt/Layer.h"

namespace platform {
namespace {

constexpr int kCardWidth = 270;
constexpr int kPadding = 16;
constexpr int kButtonHeight = 44;

// Sizes are in pixels, not points, so the text keeps its proportion to the pixel constants used
// for the layout.
QFont pixelFont(int pixels, bool bold) {
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Height of `label`'s wrapped text in `width`.
int textHeight(const QLabel& label, int width) {
  // Zero tells the layout to add neither the text nor the gap after it.
  if (label.text().isEmpty()) return 0;
  return QFontMetrics(label.font()).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, label.text()).height();
}

}  // namespace

PlatformAlert::PlatformAlert(QString title, QString message) : title_(std::move(title)), message_(std::move(message)) {
  setPresentationStyle(PresentationStyle::overFullScreen);
}

void PlatformAlert::addAction(AlertAction action) { actions_.push_back(std::move(action)); }

QAbstractButton* PlatformAlert::actionButton(std::size_t index) const {
  return index < buttons_.size() ? buttons_[index] : nullptr;
}

void PlatformAlert::loadView() {
  auto* view = new QWidget;
  Layer::of(*view).setBackgroundColor(QColor(0, 0, 0, 102));
  // The card's own colour shows as the 1 px lines between the text and the buttons.
  card_ = new QWidget(view);
  Layer::of(*card_).setBackgroundColor(QColor(204, 204, 208));
  Layer::of(*card_).setCornerRadius(14);
  Layer::of(*card_).setMasksToBounds(true);
  header_ = new QWidget(card_);
  Layer::of(*header_).setBackgroundColor(QColor(244, 244, 244));
  const auto addLabel = [this](const QString& text, int pixels, bool bold) {
    auto* label = new QLabel(text, header_);
    label->setFont(pixelFont(pixels, bold));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setStyleSheet("color: black; background: transparent");
    // An explicit hide also keeps the empty label hidden when the view is shown later.
    label->setVisible(!text.isEmpty());
    return label;
  };
  titleLabel_ = addLabel(title_, 17, true);
  messageLabel_ = addLabel(message_, 13, false);
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    const AlertAction& action = actions_[i];
    auto* button = new QPushButton(action.title, card_);
    button->setFont(pixelFont(17, action.style == AlertAction::Style::cancel));
    button->setFlat(true);
    button->setStyleSheet(action.style == AlertAction::Style::destructive
                              ? "QPushButton { color: #ff3b30; border: none; background: #f4f4f4 }"
                              : "QPushButton { color: #007aff; border: none; background: #f4f4f4 }");
    // The index is captured, not the action: actions_ is only appended to, so it goes on meaning
    // the same entry.
    QObject::connect(button, &QPushButton::clicked, this, [this, i] { tapped(i); });
    buttons_.push_back(button);
  }
  // Handed over last: setView installs the event filter that leads to viewDidLayoutSubviews, which
  // uses the labels, header and card without null checks.
  setView(view);
}

void PlatformAlert::viewDidLayoutSubviews() {
  const int textWidth = kCardWidth - 2 * kPadding;
  // With a 20 px title and a 16 px message, y runs 20, 44, 64, and the correction of kPadding - 4
  // makes it 76: 16 px below the message, which ends at 60.
  int y = kPadding + 4;
  for (QLabel* label : {titleLabel_, messageLabel_}) {
    const int height = textHeight(*label, textWidth);
    label->setGeometry(kPadding, y, textWidth, height);
    if (height > 0) y += height + 4;
  }
  y += kPadding - 4;
  header_->setGeometry(0, 0, kCardWidth, y);
  const bool sideBySide = buttons_.size() == 2;
  const int half = kCardWidth / 2;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const int row = sideBySide ? 0 : static_cast<int>(i);
    const int top = y + 1 + row * (kButtonHeight + 1);
    if (sideBySide) {
      // With half = 135, the first button covers x 0 to 134 and the second 136 to 269; the free
      // column 135 is the line between them.
      buttons_[i]->setGeometry(i == 0 ? 0 : half + 1, top, half - (i == 0 ? 0 : 1), kButtonHeight);
    } else {
      buttons_[i]->setGeometry(0, top, kCardWidth, kButtonHeight);
    }
  }
  const int rows = sideBySide ? 1 : static_cast<int>(buttons_.size());
  // Each row counts its button and the 1 px line above it, so a header of 76 and one row give 121.
  const int height = y + rows * (kButtonHeight + 1);
  const QWidget* view = viewIfLoaded();
  card_->setGeometry((view->width() - kCardWidth) / 2, (view->height() - height) / 2, kCardWidth, height);
}

void PlatformAlert::tapped(std::size_t index) {
  // The button can still be clicked while the alert fades out. By then the alert has no presenter,
  // so a second dismiss would post its completion directly and the handler would run twice.
  if (tapped_) return;
  tapped_ = true;
  // The handler is copied into the completion, which therefore reads nothing from the alert when
  // it runs.
  dismiss(true, [handler = actions_[index].handler] {
    if (handler) handler();
  });
}

}  // namespace platform
