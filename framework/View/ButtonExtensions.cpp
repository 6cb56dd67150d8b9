#include "View/ButtonExtensions.h"

#include <QAbstractButton>
#include <QMouseEvent>

#include "Utils/LocalizationHelper.h"
#include "Utils/NumberText.h"

namespace vantelle {
namespace {

constexpr const char* kActionsName = "vantelle::ButtonActions";

std::string eventKey(ControlEvent event) { return integerText(static_cast<std::int64_t>(event)); }

// The stored actions of one button, a child of it, and the wiring of its two events.
class ButtonActions final : public QObject {
 public:
  explicit ButtonActions(QAbstractButton& button) : QObject(&button) { setObjectName(kActionsName); }

  static ButtonActions* find(const QAbstractButton& button) {
    return dynamic_cast<ButtonActions*>(button.findChild<QObject*>(kActionsName, Qt::FindDirectChildrenOnly));
  }

  static ButtonActions& of(QAbstractButton& button) {
    if (ButtonActions* found = find(button)) return *found;
    return *new ButtonActions(button);
  }

  ButtonActionDictionary actions;

  // Wires `event` once.
  void wire(QAbstractButton& button, ControlEvent event) {
    if (event == ControlEvent::touchUpInside && !insideWired_) {
      insideWired_ = true;
      connect(&button, &QAbstractButton::clicked, this, [&button] { touchUpInSideBtnAction(button); });
    }
    if (event == ControlEvent::touchUpOutside && !outsideWired_) {
      outsideWired_ = true;
      button.installEventFilter(this);
    }
  }

 protected:
  // A release away from a pressed button: the phone's touch up outside.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A button being destroyed is no longer one by the time its last events (focus) arrive.
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button == nullptr) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      pressed_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    } else if (event->type() == QEvent::MouseButtonRelease && pressed_) {
      pressed_ = false;
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      if (!button->rect().contains(at)) touchUpOutsideBtnAction(*button);
    }
    return false;
  }

 private:
  bool insideWired_ = false;
  bool outsideWired_ = false;
  bool pressed_ = false;
};

void runStored(QAbstractButton& button, ControlEvent event) {
  const auto actions = actionDic(button);
  if (!actions) return;
  const auto found = actions->find(eventKey(event));
  if (found != actions->end() && found->second) found->second(button);
}

}  // namespace

std::optional<std::string> xibLocKey(const QAbstractButton&) { return std::nullopt; }

void setXibLocKey(QAbstractButton& button, std::optional<std::string_view> key) {
  button.setText(key ? QString::fromStdString(LocalizationHelper::shared().localizedString(*key)) : QString());
}

std::optional<ButtonActionDictionary> actionDic(const QAbstractButton& button) {
  const ButtonActions* stored = ButtonActions::find(button);
  if (!stored) return std::nullopt;
  return stored->actions;
}

void setActionDic(QAbstractButton& button, ButtonActionDictionary actions) {
  ButtonActions::of(button).actions = std::move(actions);
}

void DIY_button_add(QAbstractButton& button, ButtonAction action, ControlEvent event) {
  ButtonActionDictionary actions = actionDic(button).value_or(ButtonActionDictionary{});
  actions[eventKey(event)] = std::move(action);
  setActionDic(button, std::move(actions));
  ButtonActions::of(button).wire(button, event);
}

void touchUpInSideBtnAction(QAbstractButton& button) { runStored(button, ControlEvent::touchUpInside); }

void touchUpOutsideBtnAction(QAbstractButton& button) { runStored(button, ControlEvent::touchUpOutside); }

}  // namespace vantelle
