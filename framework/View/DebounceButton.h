#pragma once

#include <functional>
#include <memory>

#include <QPointer>

#include "Tools/DebounceManager.h"
#include "platform/qt/Button.h"

namespace vantelle {

// A button whose taps pass through debouncing (ButtonDebounce): with its key (default "default")
// and interval (default 0.5 s), an allowed tap performs the stored action on the stored target,
// with the button as argument, on the main queue. Without a target, once the target is gone, or
// once the button is gone, a tap does nothing.
class DebounceButton final : public platform::Button {
 public:
  explicit DebounceButton(QWidget* parent = nullptr);

  // The key, the interval and the stored action.
  ButtonDebounce& debounce() { return debounce_; }

  // Keeps `action` to perform on `target` (held weakly) and this button.
  template <class Target>
  void setTarget(const std::shared_ptr<Target>& target, std::function<void(Target&, DebounceButton&)> action) {
    debounce_.setTarget<Target>(target, [button = QPointer<DebounceButton>(this), action = std::move(action)](Target& t) {
      if (button) action(t, *button);
    });
  }

 private:
  ButtonDebounce debounce_;
};

}  // namespace vantelle
