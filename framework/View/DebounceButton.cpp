/*
 * Feeds the button's clicks to its ButtonDebounce, which decides whether the stored action runs.
 */
#include "View/DebounceButton.h"

namespace vantelle {

DebounceButton::DebounceButton(QWidget* parent) : platform::Button(parent) {
  connect(this, &QAbstractButton::clicked, this, [this] { debounce_.debounceButtonTapped(); });
}

}  // namespace vantelle
