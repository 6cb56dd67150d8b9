#include "View/AlertCardLayout.h"

namespace vantelle {
namespace {

constexpr double kTitleTop = 24;
constexpr double kSideInset = 20;
constexpr double kRuleGap = 40;     // from the message's bottom to the rule
constexpr double kButtonHeight = 50;
constexpr double kLine = 1;

// The card from the message's top down: message, rule, then the button area of `areaHeight`.
AlertCardLayout cardBelow(double width, double messageTop, double messageHeight, double areaHeight) {
  AlertCardLayout layout;
  layout.message = QRectF(kSideInset, messageTop, width - 2 * kSideInset, messageHeight);
  layout.rule = QRectF(0, layout.message.bottom() + kRuleGap, width, kLine);
  layout.buttonArea = QRectF(0, layout.rule.bottom(), width, areaHeight);
  layout.height = layout.buttonArea.bottom();
  return layout;
}

std::optional<QRectF> titleRect(double width, AlertTitle title, double titleHeight) {
  if (title != AlertTitle::text) return std::nullopt;
  return QRectF(kSideInset, kTitleTop, width - 2 * kSideInset, titleHeight);
}

// `count` equal buttons side by side in `row`, with a centred line between two.
void fillRow(AlertCardLayout& layout, std::size_t count) {
  const QRectF row = layout.buttonArea;
  for (std::size_t i = 0; i < count; ++i) {
    const double w = row.width() / static_cast<double>(count);
    layout.buttons.emplace_back(row.left() + static_cast<double>(i) * w, row.top(), w, row.height());
  }
  if (count == 2) layout.dividers.emplace_back(row.center().x() - kLine / 2, row.top(), kLine, row.height());
}

}  // namespace

AlertCardLayout twoButtonCardLayout(double width, AlertTitle title, double titleHeight, double messageHeight,
                                    bool left, bool right) {
  // The message's top counts from the card's top, not from the title.
  AlertCardLayout layout = cardBelow(width, title == AlertTitle::none ? 40 : 60, messageHeight, kButtonHeight);
  layout.title = titleRect(width, title, titleHeight);
  fillRow(layout, static_cast<std::size_t>(left) + static_cast<std::size_t>(right));
  return layout;
}

AlertCardLayout multiButtonCardLayout(double width, AlertTitle title, double titleHeight, double messageHeight,
                                      std::size_t buttons) {
  const double messageTop = title == AlertTitle::text ? kTitleTop + titleHeight + 20 : title == AlertTitle::none ? 40 : 0;
  const double area = buttons < 3 ? kButtonHeight : static_cast<double>(buttons) * (kButtonHeight + kLine) - kLine;
  AlertCardLayout layout = cardBelow(width, messageTop, messageHeight, area);
  layout.title = titleRect(width, title, titleHeight);
  if (buttons < 3) {
    fillRow(layout, buttons);
    return layout;
  }
  for (std::size_t i = 0; i < buttons; ++i) {
    const double top = layout.buttonArea.top() + static_cast<double>(i) * (kButtonHeight + kLine);
    layout.buttons.emplace_back(0, top, width, kButtonHeight);
    if (i + 1 < buttons) layout.dividers.emplace_back(0, top + kButtonHeight, width, kLine);
  }
  return layout;
}

}  // namespace vantelle
