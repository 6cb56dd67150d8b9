#pragma once

#include <array>
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QMargins>

#include "platform/qt/TitleFit.h"

namespace platform {

// A button as on the phone: per state a title, title colour, image and background image (a state
// without its own falls back to the normal state's), content insets, and a selected flag. The
// background image fills the bounds; the image and the title sit side by side within the insets,
// centred unless aligned left. A title too long for its room is never cut while it can be made to
// fit: it shrinks, then wraps to two lines (fitTitle). Subclasses draw their own background under
// them (drawBackground).
class Button : public QAbstractButton {
 public:
  enum class State { normal, highlighted, selected, disabled };

  explicit Button(QWidget* parent = nullptr);

  // The state shown now: disabled, else highlighted while pressed, else selected, else normal.
  State state() const;

  void setTitle(const QString& title, State state = State::normal);
  QString title(State state) const;
  void setTitleColor(QColor color, State state = State::normal);
  QColor titleColor(State state) const;
  void setImage(QImage image, State state = State::normal);
  QImage image(State state) const;
  void setBackgroundImage(QImage image, State state = State::normal);
  QImage backgroundImage(State state) const;

  QMargins contentInsets() const { return insets_; }
  void setContentInsets(QMargins insets);

  // Where the image and title sit across the insets' area: Qt::AlignHCenter (default) or Qt::AlignLeft.
  Qt::Alignment contentHorizontalAlignment() const { return horizontalAlignment_; }
  void setContentHorizontalAlignment(Qt::Alignment alignment);

  bool isSelected() const { return selected_; }
  void setSelected(bool selected);

  QSize sizeHint() const override;

  // The title of the state shown now as it is set in its room (beside the image, within the
  // insets), and where it is drawn in the button's coordinates.
  FittedTitle fittedTitle() const;
  QRectF titleRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Paints under the image and the title; the default paints the background image.
  virtual void drawBackground(QPainter& painter);

 private:
  struct Look {
    std::optional<QString> title;
    std::optional<QColor> titleColor;
    std::optional<QImage> image;
    std::optional<QImage> backgroundImage;
  };
  template <class T>
  T pick(std::optional<T> Look::*member, State state, T fallback) const;
  // Where the image and the title block go for the state shown now.
  struct Placement {
    QImage image;
    QRectF imageRect;
    FittedTitle title;
    QRectF titleRect;
  };
  Placement placement() const;

  std::array<Look, 4> looks_;  // by State
  QMargins insets_;
  Qt::Alignment horizontalAlignment_ = Qt::AlignHCenter;
  bool selected_ = false;
  // The last title set, kept while its text, font and room stay the same (paints come often).
  struct FitCache {
    QString text;
    QFont font;
    QSizeF room;
    FittedTitle fitted;
  };
  mutable std::optional<FitCache> fit_;
};

}  // namespace platform
