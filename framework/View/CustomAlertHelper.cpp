#include "View/CustomAlertHelper.h"

#include <cmath>

#include <QFontMetrics>
#include <QLabel>

#include "View/AlertManager.h"
#include "View/Fonts.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/Button.h"
#include "platform/qt/Layer.h"
#include "platform/qt/Screen.h"
#include "platform/qt/ViewHierarchy.h"

namespace vantelle {
namespace {

constexpr double kCardWidth = 300;
constexpr double kCardSideMargin = 40;  // of the multi-button card from the overlay's edges
const QColor kRuleColor = QColor::fromRgbF(0.9f, 0.9f, 0.9f);

QWidget* makeLine(QWidget& card) {
  auto* line = new QWidget(&card);
  platform::Layer::of(*line).setBackgroundColor(kRuleColor);
  return line;
}

AlertTitle titleKind(const std::optional<std::string>& title) {
  if (!title) return AlertTitle::none;
  return title->empty() ? AlertTitle::empty : AlertTitle::text;
}

QRect pixels(const QRectF& rect) { return rect.toRect(); }

// Wraps each button's closing behaviour around its configuration's handler: free the gate, take
// the alert on screen away, run the handler, then take this alert's overlay away. The record of
// the alert on screen is cleared only while it still is this alert's overlay, so an alert that
// the handler raised stays recorded.
std::function<void()> closingHandler(std::function<void()> handler, QPointer<QWidget> overlay,
                                     QPointer<QWidget>& record) {
  return [handler = std::move(handler), overlay, &record] {
    AlertManager::shared().reset();
    CustomAlertHelper::dismissCurrent();
    if (handler) handler();
    if (overlay) platform::removeFromSuperview(overlay);
    if (record == overlay) record = nullptr;
  };
}

// The dimming overlay over the whole view, at the size the view has now.
QWidget* makeOverlay(QWidget& view, double alpha) {
  auto* overlay = new QWidget(&view);
  overlay->setGeometry(view.rect());
  QColor dim(Qt::black);
  dim.setAlphaF(static_cast<float>(alpha));
  platform::Layer::of(*overlay).setBackgroundColor(dim);
  overlay->raise();
  overlay->show();
  return overlay;
}

void placeCard(AlertCard& card, QWidget& overlay, double width) {
  const int w = static_cast<int>(std::lround(width));
  const int h = card.heightForWidth(w);
  card.setGeometry((overlay.width() - w) / 2, (overlay.height() - h) / 2, w, h);
  card.show();
}

}  // namespace

AlertCard::AlertCard(const std::optional<std::string>& title, const std::string& message)
    : titleKind_(vantelle::titleKind(title)), messageLabel_(new QLabel(this)), rule_(makeLine(*this)) {
  platform::Layer& layer = platform::Layer::of(*this);
  layer.setBackgroundColor(Qt::white);
  layer.setCornerRadius(12);
  layer.setMasksToBounds(true);
  if (titleKind_ == AlertTitle::text) {
    title_ = QString::fromStdString(*title);
    titleLabel_ = new QLabel(title_, this);
    titleLabel_->setFont(systemFont(18, QFont::Bold));
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setStyleSheet("color: black");
  }
  messageLabel_->setText(QString::fromStdString(message));
  messageLabel_->setFont(systemFont(16));
  messageLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  messageLabel_->setWordWrap(true);
  messageLabel_->setStyleSheet("color: black");
}

platform::Button* AlertCard::addButton(const CustomAlertButtonConfig& config) {
  auto* button = new platform::Button(this);
  button->setTitle(QString::fromStdString(config.title));
  button->setTitleColor(config.color);
  QColor pressed = config.color;
  pressed.setAlphaF(0.3f);
  button->setTitleColor(pressed, platform::Button::State::highlighted);
  button->setFont(config.font);
  buttons_.push_back(button);
  return button;
}

double AlertCard::titleHeight() const { return titleLabel_ ? QFontMetrics(titleLabel_->font()).height() : 0; }

double AlertCard::messageHeight(double width) const {
  if (messageLabel_->text().isEmpty()) return 0;
  const QRect bounds(0, 0, static_cast<int>(width) - 40, 100000);
  return QFontMetrics(messageLabel_->font()).boundingRect(bounds, Qt::TextWordWrap, messageLabel_->text()).height();
}

int AlertCard::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(layoutFor(width).height));
}

void AlertCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const AlertCardLayout layout = layoutFor(width());
  if (titleLabel_) {
    titleLabel_->setGeometry(pixels(*layout.title));
    // One line: a longer title is cut at its end.
    titleLabel_->setText(QFontMetrics(titleLabel_->font()).elidedText(title_, Qt::ElideRight, titleLabel_->width()));
  }
  messageLabel_->setGeometry(pixels(layout.message));
  rule_->setGeometry(pixels(layout.rule));
  for (std::size_t i = 0; i < buttons_.size() && i < layout.buttons.size(); ++i) {
    buttons_[i]->setGeometry(pixels(layout.buttons[i]));
  }
  for (QWidget* divider : dividers_) divider->deleteLater();
  dividers_.clear();
  for (const QRectF& rect : layout.dividers) {
    QWidget* divider = makeLine(*this);
    divider->setGeometry(pixels(rect));
    divider->show();
    dividers_.push_back(divider);
  }
}

CustomAlertHelper::CustomAlertView::CustomAlertView(const std::optional<std::string>& title, const std::string& message,
                                                    const std::optional<CustomAlertButtonConfig>& left,
                                                    const std::optional<CustomAlertButtonConfig>& right)
    : AlertCard(title, message) {
  if (left) {
    leftButton_ = addButton(*left);
    leftHandler = left->handler;
    connect(leftButton_, &QAbstractButton::clicked, this, [this] { leftAction(); });
  }
  if (right) {
    rightButton_ = addButton(*right);
    rightHandler = right->handler;
    connect(rightButton_, &QAbstractButton::clicked, this, [this] { rightAction(); });
  }
}

void CustomAlertHelper::CustomAlertView::leftAction() {
  if (leftHandler) leftHandler();
}

void CustomAlertHelper::CustomAlertView::rightAction() {
  if (rightHandler) rightHandler();
}

AlertCardLayout CustomAlertHelper::CustomAlertView::layoutFor(double width) const {
  return twoButtonCardLayout(width, titleKind(), titleHeight(), messageHeight(width), leftButton_ != nullptr,
                             rightButton_ != nullptr);
}

CustomMultiButtonAlertView::CustomMultiButtonAlertView(const std::optional<std::string>& title,
                                                       const std::string& message,
                                                       const std::vector<CustomAlertButtonConfig>& buttons)
    : AlertCard(title, message) {
  for (std::size_t tag = 0; tag < buttons.size(); ++tag) {
    connect(addButton(buttons[tag]), &QAbstractButton::clicked, this, [this, tag] { buttonTapped(tag); });
    buttonHandlers.push_back(buttons[tag].handler);
  }
}

void CustomMultiButtonAlertView::buttonTapped(std::size_t tag) {
  if (tag < buttonHandlers.size() && buttonHandlers[tag]) buttonHandlers[tag]();
}

AlertCardLayout CustomMultiButtonAlertView::layoutFor(double width) const {
  return multiButtonCardLayout(width, titleKind(), titleHeight(), messageHeight(width), buttons().size());
}

QPointer<QWidget>& CustomAlertHelper::currentMaskSlot() {
  static QPointer<QWidget> mask;
  return mask;
}

QWidget* CustomAlertHelper::currentMask() { return currentMaskSlot(); }

void CustomAlertHelper::ensureMainThread(std::function<void()> work) {
  if (platform::isMainThread()) {
    work();
  } else {
    platform::mainExecutor()->post(std::move(work));
  }
}

void CustomAlertHelper::dismissCurrent() {
  ensureMainThread([] {
    QPointer<QWidget>& mask = currentMaskSlot();
    if (mask) platform::removeFromSuperview(mask);
    mask = nullptr;
  });
}

void CustomAlertHelper::show(std::optional<std::string> title, std::string message,
                             std::optional<CustomAlertButtonConfig> left, std::optional<CustomAlertButtonConfig> right,
                             platform::Screen& presentingVC, double overlayAlpha) {
  ensureMainThread([title = std::move(title), message = std::move(message), left = std::move(left),
                    right = std::move(right), screen = QPointer<platform::Screen>(&presentingVC), overlayAlpha] {
    if (!screen) return;
    dismissCurrent();
    QWidget* overlay = makeOverlay(*screen->view(), overlayAlpha);
    currentMaskSlot() = overlay;
    auto* card = new CustomAlertView(title, message, left, right);
    card->leftHandler = closingHandler(left ? left->handler : nullptr, overlay, currentMaskSlot());
    card->rightHandler = closingHandler(right ? right->handler : nullptr, overlay, currentMaskSlot());
    card->setParent(overlay);
    placeCard(*card, *overlay, kCardWidth);
  });
}

void CustomAlertHelper::showWithMultipleButtons(std::optional<std::string> title, std::string message,
                                                std::vector<CustomAlertButtonConfig> buttons,
                                                platform::Screen& presentingVC, double overlayAlpha) {
  ensureMainThread([title = std::move(title), message = std::move(message), buttons = std::move(buttons),
                    screen = QPointer<platform::Screen>(&presentingVC), overlayAlpha] {
    if (!screen) return;
    dismissCurrent();
    QWidget* overlay = makeOverlay(*screen->view(), overlayAlpha);
    currentMaskSlot() = overlay;
    auto* card = new CustomMultiButtonAlertView(title, message, buttons);
    card->buttonHandlers.clear();
    for (const CustomAlertButtonConfig& button : buttons) {
      card->buttonHandlers.push_back(closingHandler(button.handler, overlay, currentMaskSlot()));
    }
    card->setParent(overlay);
    placeCard(*card, *overlay, std::min(kCardWidth, overlay->width() - 2 * kCardSideMargin));
  });
}

}  // namespace vantelle
