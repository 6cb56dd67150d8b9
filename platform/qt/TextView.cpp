/*
 * Adapts a QTextEdit to show styled text that can't be edited or selected. The text, colour and
 * alignment setters end in restyle(), which writes the stored colour and alignment into the
 * document again. Measuring works on a clone of that document; fitHeight() turns the result into a
 * widget height and the scrolling flag that wheelEvent() consults.
 */
#include "platform/qt/TextView.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

namespace platform {

TextView::TextView(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setLineWrapMode(QTextEdit::WidgetWidth);
  // A word wider than the view breaks anywhere, as on the phone.
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setBackgroundColor(Qt::transparent);
}

void TextView::setText(const QString& text) {
  setPlainText(text);
  restyle();
}

void TextView::setTextColor(QColor color) {
  textColor_ = color;
  restyle();
}

void TextView::setTextAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  restyle();
}

// Applies the colour and the alignment to the whole text, which setPlainText resets.
void TextView::restyle() {
  QTextCursor cursor(document());
  cursor.select(QTextCursor::Document);
  QTextCharFormat chars;
  chars.setForeground(textColor_);
  cursor.mergeCharFormat(chars);
  QTextBlockFormat block;
  block.setAlignment(alignment_);
  cursor.mergeBlockFormat(block);
}

void TextView::setBackgroundColor(QColor color) {
  QPalette palette = viewport()->palette();
  palette.setColor(QPalette::Base, color);
  viewport()->setPalette(palette);
  // With alpha 0 the viewport isn't filled, so what lies behind the view shows through.
  viewport()->setAutoFillBackground(color.alpha() > 0);
  viewport()->update();
}

QColor TextView::backgroundColor() const { return viewport()->palette().color(QPalette::Base); }

void TextView::setUserInteractionEnabled(bool enabled) {
  setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

QSizeF TextView::sizeThatFits(QSizeF size) const {
  // Setting the text width lays a document out again, so a clone is measured and the displayed one
  // keeps its layout.
  std::unique_ptr<QTextDocument> measured(document()->clone());
  measured->setTextWidth(size.width());
  return {size.width(), measured->size().height()};
}

void TextView::fitHeight(double width, double maxHeight) {
  const double needed = sizeThatFits(QSizeF(width, 0)).height();
  // Needing 80.2 of at most 100 gives height 81 without scrolling; needing 130 gives 100 with it.
  setScrollEnabled(needed >= maxHeight);
  resize(this->width(), static_cast<int>(std::ceil(std::min(needed, maxHeight))));
}

void TextView::wheelEvent(QWheelEvent* event) {
  if (scrollEnabled_) {
    QTextEdit::wheelEvent(event);
  } else {
    // An ignored wheel event goes on to the parent widget, so an enclosing view can scroll
    // instead.
    event->ignore();
  }
}

}  // namespace platform
