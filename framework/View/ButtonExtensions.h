#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QAbstractButton;

namespace vantelle {

// The control events a button can store actions for, with the phone's raw values.
enum class ControlEvent : unsigned { touchDown = 1, touchUpInside = 64, touchUpOutside = 128 };

// A button's stored actions by the decimal text of their event's raw value ("64", "128").
using ButtonAction = std::function<void(QAbstractButton&)>;
using ButtonActionDictionary = std::map<std::string, ButtonAction>;

// The localization key of a button's title: reading always gives none; writing a key sets the
// title to the key's text in the current interface language, writing none clears the title.
std::optional<std::string> xibLocKey(const QAbstractButton& button);
void setXibLocKey(QAbstractButton& button, std::optional<std::string_view> key);

// A copy of the button's stored actions; none while none are stored.
std::optional<ButtonActionDictionary> actionDic(const QAbstractButton& button);
// Stores `actions` with the button, for as long as the button lives.
void setActionDic(QAbstractButton& button, ButtonActionDictionary actions);

// Stores `action` for `event` and wires the button to run it: touch up inside (a click) and touch
// up outside (a release away from the button) run their actions; an action stored for any other
// event is kept and never run.
void DIY_button_add(QAbstractButton& button, ButtonAction action, ControlEvent event);

// Run the stored action for touch up inside or touch up outside, when there is one.
void touchUpInSideBtnAction(QAbstractButton& button);
void touchUpOutsideBtnAction(QAbstractButton& button);

}  // namespace vantelle
