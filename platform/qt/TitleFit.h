#pragma once

#include <vector>

#include <QFont>
#include <QSizeF>
#include <QString>

class QPainter;

namespace platform {

// The smallest a title's font becomes to fit its room: this share of its own size, and never below
// kMinimumTitleSize pixels (a font smaller than that to begin with never shrinks). A shrunk font is set
// in pixels.
inline constexpr double kMinimumTitleScale = 0.7;
inline constexpr double kMinimumTitleSize = 10;

// A title set to fit a room: one line in its own font, else one line in a smaller font down to the
// floor, else two lines broken at a word boundary in the largest font down to the floor that fits.
struct FittedTitle {
  QFont font;                      // the font the lines are set in
  std::vector<QString> lines;      // in order; a line break drops the spaces around it
  std::vector<QSizeF> lineSizes;   // each line's width and height
  QSizeF size;                     // the block of lines: the widest line, the lines' heights summed
  bool fits = true;                // false when nothing fits even at the floor: the lines are cut with "…"
};

// `title` set in `font` to fit `room`. A forced line break ("\n") is kept; then the title is only
// shrunk. An empty title is an empty block.
FittedTitle fitTitle(const QString& title, const QFont& font, QSizeF room);

// `text` in `font` broken greedily into lines no wider than `width`, at the same opportunities as
// fitTitle and at forced line breaks; a word wider than `width` keeps a line of its own (and `fits`
// is false). For paragraphs, such as a guide page's caption.
FittedTitle wrapText(const QString& text, const QFont& font, double width);

// Draws `title`'s lines from `topLeft` down, each centred in the block's width (Qt::AlignHCenter) or
// at its left edge (Qt::AlignLeft), in the painter's pen.
void drawTitle(QPainter& painter, const FittedTitle& title, QPointF topLeft, Qt::Alignment alignment);

}  // namespace platform
