#pragma once

#include <QColor>
#include <QSizeF>
#include <QTextEdit>

namespace platform {

// A read-only text view as on the phone: text in one font, colour and alignment over a background
// colour, scrolled by the wheel only while scrolling is enabled, and asked for the size its text needs
// at a given width. Without scroll bars; the phone shows none at rest.
class TextView : public QTextEdit {
 public:
  explicit TextView(QWidget* parent = nullptr);

  QString text() const { return toPlainText(); }
  // Keeps the font, colour and alignment.
  void setText(const QString& text);
  void setTextColor(QColor color);
  void setTextAlignment(Qt::Alignment alignment);
  // None is transparent.
  void setBackgroundColor(QColor color);
  QColor backgroundColor() const;

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }

  // Whether the view takes presses, moves and the wheel; when not, they reach the views below.
  void setUserInteractionEnabled(bool enabled);

  // The width given and the height the text needs at that width, insets included.
  QSizeF sizeThatFits(QSizeF size) const;
  // Gives the view the height its text needs at `width`, at most `maxHeight`, keeping its origin and
  // width; a text that needs `maxHeight` or more scrolls.
  void fitHeight(double width, double maxHeight);

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  void restyle();

  QColor textColor_ = Qt::black;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  bool scrollEnabled_ = true;
};

}  // namespace platform
