#pragma once

#include <QLabel>
#include <QMargins>

namespace vantelle {

// A label whose text is drawn inset from its edges; its natural size grows by the insets.
class HomePaddingLabel : public QLabel {
 public:
  explicit HomePaddingLabel(QWidget* parent = nullptr) : QLabel(parent) {}

  QMargins textInsets() const { return contentsMargins(); }
  void setTextInsets(QMargins insets) { setContentsMargins(insets); }

  // Where the text is drawn: the bounds inset by textInsets.
  QRect textDrawRect() const { return contentsRect(); }
};

// The flow capture's hint label: the same inset text.
using PaddingLabel = HomePaddingLabel;

}  // namespace vantelle
