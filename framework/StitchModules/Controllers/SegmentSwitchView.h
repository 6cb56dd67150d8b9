#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "platform/qt/Animation.h"

namespace platform {
class Button;
}

namespace vantelle {

// Item `index` of `count` in a switch of `size`: items of width w = (width - 8) / count side by
// side at x = 4 + index * w, 4 pt from the top and the bottom.
QRectF segmentItemFrame(QSizeF size, int count, int index);

// A row of titled items on a translucent capsule with a black highlight behind the selected one.
// A tap on another item asks the owner (onSelect); the owner decides and sets selectedIndex.
class SegmentSwitchView final : public QWidget {
 public:
  // One item per title, already localized; item 0 selected.
  explicit SegmentSwitchView(const std::vector<std::string>& items);

  const std::vector<platform::Button*>& buttons() const { return buttons_; }
  QWidget* selectionView() const { return selectionView_; }

  int selectedIndex() const { return selectedIndex_; }
  // Selects item `index` and slides the highlight to it over 0.25 s.
  void setSelectedIndex(int index);

  // Called with the index of a tapped item that is not the selected one.
  std::function<void(int index)> onSelect;

  // The action of the item whose tag (index) is `tag`.
  void onBtn(int tag);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Places the highlight behind the selected item, at once or over 0.25 s, and styles the titles.
  void updateUI(bool animated);

  std::vector<platform::Button*> buttons_;
  QWidget* selectionView_;
  QPointer<platform::ViewAnimation> slide_;  // the highlight's running slide
  int selectedIndex_ = 0;
};

}  // namespace vantelle
