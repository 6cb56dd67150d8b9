/*
 * Lays out and paints a button from one Look per state. The current state selects the title,
 * colour and images, and placement turns them into rectangles. Painting, fittedTitle and titleRect
 * all take their geometry from placement, so what is reported matches what is drawn. The setters
 * only store values and request a repaint or a new layout.
 */
#include "platform/qt/Button.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace platform {
namespace {

// The enumerators index looks_, so their order and the array's size of four belong together.
std::size_t index(Button::State state) { return static_cast<std::size_t>(state); }

// Converts pixels to points: 60 x 40 pixels at a ratio of 2 take 30 x 20 points.
QSizeF pointSize(const QImage& image) {
  return image.isNull() ? QSizeF(0, 0) : QSizeF(image.size()) / image.devicePixelRatio();
}

}  // namespace

Button::Button(QWidget* parent) : QAbstractButton(parent) {
  // The phone's system button title colour until one is set.
  looks_[index(State::normal)].titleColor = QColor(0x00, 0x7a, 0xff);
  setFocusPolicy(Qt::NoFocus);
}

Button::State Button::state() const {
  if (!isEnabled()) return State::disabled;
  if (isDown()) return State::highlighted;
  return selected_ ? State::selected : State::normal;
}

// Looks in the state's own Look, then in the normal one. A stored null image still counts as set,
// so it hides the normal state's image instead of falling back to it.
template <class T>
T Button::pick(std::optional<T> Look::*member, State state, T fallback) const {
  if (const auto& own = looks_[index(state)].*member) return *own;
  if (const auto& normal = looks_[index(State::normal)].*member) return *normal;
  return fallback;
}

void Button::setTitle(const QString& title, State state) {
  // The normal title is the button's text.
  if (state == State::normal) {
    setText(title);
  } else {
    // An empty string is stored as a title too, so this state then shows no title rather than the
    // normal one.
    looks_[index(state)].title = title;
  }
  update();
}

// Falls back to text() because setTitle keeps the normal title there and leaves the normal Look's
// title empty.
QString Button::title(State state) const { return looks_[index(state)].title.value_or(text()); }

void Button::setTitleColor(QColor color, State state) {
  looks_[index(state)].titleColor = color;
  update();
}

QColor Button::titleColor(State state) const { return pick(&Look::titleColor, state, QColor(Qt::black)); }

void Button::setImage(QImage image, State state) {
  looks_[index(state)].image = std::move(image);
  updateGeometry();
  update();
}

QImage Button::image(State state) const { return pick(&Look::image, state, QImage()); }

void Button::setBackgroundImage(QImage image, State state) {
  looks_[index(state)].backgroundImage = std::move(image);
  update();
}

QImage Button::backgroundImage(State state) const { return pick(&Look::backgroundImage, state, QImage()); }

void Button::setContentInsets(QMargins insets) {
  insets_ = insets;
  updateGeometry();
  update();
}

void Button::setContentHorizontalAlignment(Qt::Alignment alignment) {
  horizontalAlignment_ = alignment;
  update();
}

void Button::setSelected(bool selected) {
  selected_ = selected;
  update();
}

// Measures the normal state's image and title side by side on one line: an image 30 wide, a title
// 50 wide and insets of 10 left and right give a width of 100.
QSize Button::sizeHint() const {
  const QSizeF image = pointSize(this->image(State::normal));
  const QString text = title(State::normal);
  const QSize textSize = text.isEmpty() ? QSize() : fontMetrics().size(Qt::TextSingleLine, text);
  const QSize content(static_cast<int>(image.width()) + textSize.width(),
                      std::max(static_cast<int>(image.height()), textSize.height()));
  return content.grownBy(insets_);
}

void Button::drawBackground(QPainter& painter) {
  const QImage background = backgroundImage(state());
  if (!background.isNull()) painter.drawImage(QRectF(rect()), background);
}

Button::Placement Button::placement() const {
  Placement placed;
  const State now = state();
  placed.image = image(now);
  const QString text = title(now);
  const QRectF content = QRectF(rect()).marginsRemoved(insets_);
  const QSizeF imageSize = pointSize(placed.image);
  // The title gets the width the image leaves: 100 less 30 is 70. The lower bound of 0 covers
  // insets or images larger than the button.
  const QSizeF room(std::max(content.width() - imageSize.width(), 0.0), std::max(content.height(), 0.0));
  // fitTitle runs again only when one of its three inputs differs. There is a single entry, so
  // changing to a state with another title replaces it.
  if (!fit_ || fit_->text != text || fit_->font != font() || fit_->room != room) {
    fit_ = FitCache{text, font(), room, fitTitle(text, font(), room)};
  }
  placed.title = fit_->fitted;
  const QSizeF block = placed.title.size;
  // Centres image and title as one block: in a content area from 0 to 100, an image of 20 and a
  // title of 40 start at 50 - 30 = 20, and the title follows at 40.
  const double left = horizontalAlignment_ & Qt::AlignLeft ? content.left()
                                                          : content.center().x() - (imageSize.width() + block.width()) / 2;
  placed.imageRect = QRectF(QPointF(left, content.center().y() - imageSize.height() / 2), imageSize);
  placed.titleRect = QRectF(QPointF(left + imageSize.width(), content.center().y() - block.height() / 2), block);
  return placed;
}

FittedTitle Button::fittedTitle() const { return placement().title; }

QRectF Button::titleRect() const { return placement().titleRect; }

void Button::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  drawBackground(painter);
  const Placement placed = placement();
  if (!placed.image.isNull()) painter.drawImage(placed.imageRect, placed.image);
  if (!placed.title.lines.empty()) {
    // The colour is no part of the cached fit, so a colour change repaints without fitting the
    // title again.
    painter.setPen(titleColor(state()));
    drawTitle(painter, placed.title, placed.titleRect.topLeft(),
              horizontalAlignment_ & Qt::AlignLeft ? Qt::AlignLeft : Qt::AlignHCenter);
  }
}

}  // namespace platform
