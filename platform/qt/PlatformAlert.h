#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "platform/qt/Screen.h"

class QAbstractButton;
class QLabel;

namespace platform {

// One button of a platform alert.
struct AlertAction {
  enum class Style { standard, cancel, destructive };

  QString title;
  Style style = Style::standard;
  std::function<void()> handler;  // runs once the alert has gone; may be empty
};

// The platform's own alert, presented over a screen: a title, a message and its actions on a
// small card over a dimmed screen. Two actions sit side by side, more are stacked. Tapping an
// action dismisses the alert and then runs the action's handler.
class PlatformAlert final : public Screen {
 public:
  // An empty title or message is left out.
  PlatformAlert(QString title, QString message);

  // Adds a button; before the alert is presented.
  void addAction(AlertAction action);
  const std::vector<AlertAction>& actions() const { return actions_; }

  // The button of action `index` once the view is built; null otherwise.
  QAbstractButton* actionButton(std::size_t index) const;

 protected:
  void loadView() override;
  void viewDidLayoutSubviews() override;

 private:
  void tapped(std::size_t index);

  QString title_;
  QString message_;
  std::vector<AlertAction> actions_;
  std::vector<QAbstractButton*> buttons_;  // owned by the card
  QWidget* card_ = nullptr;               // the rest owned by the view
  QWidget* header_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  bool tapped_ = false;                   // the first tap ends the alert
};

}  // namespace platform
