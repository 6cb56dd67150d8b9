#include "platform/qt/TitleFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QPainter>
#include <QTextLayout>

#include "platform/text/LineBreaks.h"

namespace platform {
namespace {

constexpr double kSlack = 0.01;  // measuring noise allowed at a room's edge

// A font's size in pixels (a font set in points resolved at the screen's resolution), and the font
// at another size in pixels.
double pixelsOf(const QFont& font) { return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize(); }

QFont resized(QFont font, double pixels) {
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
  return font;
}

// One line laid out by Qt's text engine. Its box reaches from the higher of the font's ascent and the
// glyphs' ink to the lower of its descent and the ink: the line height the engine reports follows the
// fallback faces' declared metrics, and Myanmar's face declares more than twice the height its glyphs
// take, which would make every Myanmar title look too tall for its button.
class LineLayout {
 public:
  LineLayout(const QString& text, const QFont& font) : layout_(text, font) {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout_.setTextOption(option);
    layout_.beginLayout();
    line_ = layout_.createLine();
    if (line_.isValid()) line_.setPosition(QPointF(0, 0));
    layout_.endLayout();
    const QFontMetricsF metrics(font);
    top_ = -metrics.ascent();
    bottom_ = metrics.descent();
    if (!line_.isValid()) return;
    const double baseline = line_.y() + line_.ascent();
    for (const QGlyphRun& run : layout_.glyphRuns()) {
      const QRawFont face = run.rawFont();
      const auto glyphs = run.glyphIndexes();
      const auto positions = run.positions();
      for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
        const QRectF ink = face.boundingRect(glyphs[i]).translated(positions[i]);
        if (ink.isEmpty()) continue;
        top_ = std::min(top_, ink.top() - baseline);
        bottom_ = std::max(bottom_, ink.bottom() - baseline);
      }
    }
  }
  QSizeF size() const {
    return line_.isValid() ? QSizeF(std::ceil(line_.naturalTextWidth()), std::ceil(bottom_ - top_)) : QSizeF(0, 0);
  }
  // Draws the line with its box's top left at `topLeft`.
  void draw(QPainter& painter, QPointF topLeft) const {
    if (line_.isValid()) layout_.draw(&painter, QPointF(topLeft.x(), topLeft.y() - top_ - line_.ascent()));
  }

 private:
  QTextLayout layout_;
  QTextLine line_;
  double top_ = 0;     // the box's top, from the baseline (negative: above it)
  double bottom_ = 0;  // the box's bottom, from the baseline
};

struct Cluster {
  QString text;
  bool space = false;
  bool newline = false;
  bool breakBefore = false;
};

std::vector<Cluster> clustersOf(const QString& title) {
  std::vector<Cluster> result;
  const auto found = textClusters(title.toStdString());
  if (!found) {  // not valid UTF-16: one piece, unbreakable
    result.push_back({title, false, false, false});
    return result;
  }
  for (const TextCluster& cluster : *found) {
    result.push_back({QString::fromStdString(cluster.text), cluster.space, cluster.newline, cluster.breakBefore});
  }
  return result;
}

// The text of clusters [from, to), without the spaces and line breaks at its ends.
QString joined(const std::vector<Cluster>& clusters, std::size_t from, std::size_t to) {
  while (from < to && (clusters[from].space || clusters[from].newline)) ++from;
  while (to > from && (clusters[to - 1].space || clusters[to - 1].newline)) --to;
  QString text;
  for (std::size_t i = from; i < to; ++i) text += clusters[i].text;
  return text;
}

FittedTitle setIn(const std::vector<QString>& lines, const QFont& font) {
  FittedTitle title;
  title.font = font;
  title.lines = lines;
  for (const QString& line : lines) {
    const QSizeF size = LineLayout(line, font).size();
    title.lineSizes.push_back(size);
    title.size = QSizeF(std::max(title.size.width(), size.width()), title.size.height() + size.height());
  }
  return title;
}

bool within(const FittedTitle& title, QSizeF room) {
  return title.size.width() <= room.width() + kSlack && title.size.height() <= room.height() + kSlack;
}

// The two lines of `clusters` at `font` whose wider line is the narrowest; none without a break
// opportunity.
std::optional<FittedTitle> bestSplit(const std::vector<Cluster>& clusters, const QFont& font) {
  std::optional<FittedTitle> best;
  for (std::size_t at = 1; at < clusters.size(); ++at) {
    if (!clusters[at].breakBefore) continue;
    const QString first = joined(clusters, 0, at);
    const QString second = joined(clusters, at, clusters.size());
    if (first.isEmpty() || second.isEmpty()) continue;
    FittedTitle candidate = setIn({first, second}, font);
    if (!best || candidate.size.width() < best->size.width()) best = std::move(candidate);
  }
  return best;
}

// `title` with each line cut to the room's width.
FittedTitle elided(FittedTitle title, QSizeF room) {
  const QFontMetricsF metrics(title.font);
  std::vector<QString> lines;
  for (const QString& line : title.lines) lines.push_back(metrics.elidedText(line, Qt::ElideRight, room.width()));
  FittedTitle cut = setIn(lines, title.font);
  cut.fits = false;
  return cut;
}

}  // namespace

FittedTitle fitTitle(const QString& title, const QFont& font, QSizeF room) {
  if (title.isEmpty()) return setIn({}, font);
  const double own = pixelsOf(font);
  const double floor = std::min(own, std::max(kMinimumTitleSize, std::ceil(own * kMinimumTitleScale)));
  std::vector<double> sizes;
  for (double size = own; size > floor; size -= 1) sizes.push_back(size);
  sizes.push_back(floor);

  const std::vector<Cluster> clusters = clustersOf(title);
  const bool forced = std::any_of(clusters.begin(), clusters.end(), [](const Cluster& c) { return c.newline; });
  if (forced) {
    std::vector<QString> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= clusters.size(); ++i) {
      if (i == clusters.size() || clusters[i].newline) {
        lines.push_back(joined(clusters, start, i));
        start = i + 1;
      }
    }
    for (const double size : sizes) {
      FittedTitle candidate = setIn(lines, resized(font, size));
      if (within(candidate, room)) return candidate;
    }
    return elided(setIn(lines, resized(font, floor)), room);
  }

  const QString whole = joined(clusters, 0, clusters.size());
  for (const double size : sizes) {
    FittedTitle candidate = setIn({whole}, resized(font, size));
    if (within(candidate, room)) return candidate;
  }
  for (const double size : sizes) {
    std::optional<FittedTitle> candidate = bestSplit(clusters, resized(font, size));
    if (!candidate) break;
    if (within(*candidate, room)) return *candidate;
  }
  const QFont smallest = resized(font, floor);
  std::optional<FittedTitle> split = bestSplit(clusters, smallest);
  return elided(split && split->size.height() <= room.height() + kSlack ? *split : setIn({whole}, smallest), room);
}

FittedTitle wrapText(const QString& text, const QFont& font, double width) {
  const std::vector<Cluster> clusters = clustersOf(text);
  std::vector<QString> lines;
  std::size_t start = 0;       // the current line's first cluster
  std::size_t lastBreak = 0;   // the last opportunity on the current line; 0 while none
  const auto lineWidth = [&](std::size_t from, std::size_t to) {
    return LineLayout(joined(clusters, from, to), font).size().width();
  };
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    if (clusters[i].newline) {
      lines.push_back(joined(clusters, start, i));
      start = i + 1;
      lastBreak = 0;
      continue;
    }
    if (i > start && clusters[i].breakBefore) lastBreak = i;
    if (lineWidth(start, i + 1) <= width + kSlack || lastBreak <= start) continue;
    lines.push_back(joined(clusters, start, lastBreak));
    start = lastBreak;
    lastBreak = 0;
  }
  if (start < clusters.size() || lines.empty()) lines.push_back(joined(clusters, start, clusters.size()));
  FittedTitle wrapped = setIn(lines, font);
  wrapped.fits = wrapped.size.width() <= width + kSlack;
  return wrapped;
}

void drawTitle(QPainter& painter, const FittedTitle& title, QPointF topLeft, Qt::Alignment alignment) {
  double y = topLeft.y();
  for (std::size_t i = 0; i < title.lines.size(); ++i) {
    const QSizeF size = title.lineSizes[i];
    const double x = alignment & Qt::AlignLeft ? topLeft.x() : topLeft.x() + (title.size.width() - size.width()) / 2;
    LineLayout(title.lines[i], title.font).draw(painter, QPointF(x, y));
    y += size.height();
  }
}

}  // namespace platform
