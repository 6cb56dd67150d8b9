#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include "View/AlertCardLayout.h"

class QLabel;

namespace platform {
class Button;
class Screen;
}  // namespace platform

namespace vantelle {

// One button of a custom alert.
struct CustomAlertButtonConfig {
  std::string title;              // a localized text
  QColor color;                   // of the title
  QFont font;                     // of the title
  std::function<void()> handler;  // what the button does besides closing the alert; may be empty
};

// What both alert cards share: a white card with rounded corners, a one-line bold title, the
// wrapped message, a rule and the buttons, laid out by AlertCardLayout for the card's width.
class AlertCard : public QWidget {
 public:
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* messageLabel() const { return messageLabel_; }
  const std::vector<platform::Button*>& buttons() const { return buttons_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  AlertCard(const std::optional<std::string>& title, const std::string& message);
  platform::Button* addButton(const CustomAlertButtonConfig& config);
  virtual AlertCardLayout layoutFor(double width) const = 0;
  AlertTitle titleKind() const { return titleKind_; }
  double titleHeight() const;
  double messageHeight(double width) const;
  void resizeEvent(QResizeEvent* event) override;

 private:
  AlertTitle titleKind_;
  QString title_;                 // whole; the label shows what fits
  QLabel* titleLabel_ = nullptr;  // only for a title text
  QLabel* messageLabel_;
  QWidget* rule_;
  std::vector<QWidget*> dividers_;
  std::vector<platform::Button*> buttons_;
};

// Shows the two custom alert cards over a screen, at most one at a time, and closes an alert when
// any of its buttons is tapped. Main thread; callers elsewhere are moved there.
class CustomAlertHelper {
 public:
  CustomAlertHelper() = delete;

  // The card with at most two buttons side by side.
  class CustomAlertView final : public AlertCard {
   public:
    CustomAlertView(const std::optional<std::string>& title, const std::string& message,
                    const std::optional<CustomAlertButtonConfig>& left, const std::optional<CustomAlertButtonConfig>& right);

    platform::Button* leftButton() const { return leftButton_; }
    platform::Button* rightButton() const { return rightButton_; }
    std::function<void()> leftHandler;
    std::function<void()> rightHandler;

    // The buttons' touch-up-inside actions.
    void leftAction();
    void rightAction();

   private:
    AlertCardLayout layoutFor(double width) const override;
    platform::Button* leftButton_ = nullptr;
    platform::Button* rightButton_ = nullptr;
  };

  // Shows a two-button card over `presentingVC`'s view on a black overlay of `overlayAlpha`,
  // replacing the alert on screen.
  static void show(std::optional<std::string> title, std::string message, std::optional<CustomAlertButtonConfig> left,
                   std::optional<CustomAlertButtonConfig> right, platform::Screen& presentingVC, double overlayAlpha);

  // The same with one button per configuration; it does not pass the priority gate but its buttons
  // free it.
  static void showWithMultipleButtons(std::optional<std::string> title, std::string message,
                                      std::vector<CustomAlertButtonConfig> buttons, platform::Screen& presentingVC,
                                      double overlayAlpha);

  // Removes the overlay of the alert on screen, if any.
  static void dismissCurrent();

  // The overlay of the alert on screen; null when none.
  static QWidget* currentMask();

 private:
  static void ensureMainThread(std::function<void()> work);
  static QPointer<QWidget>& currentMaskSlot();
};

// The card with any number of buttons.
class CustomMultiButtonAlertView final : public AlertCard {
 public:
  CustomMultiButtonAlertView(const std::optional<std::string>& title, const std::string& message,
                             const std::vector<CustomAlertButtonConfig>& buttons);

  // One per button, in button order.
  std::vector<std::function<void()>> buttonHandlers;

  // The action of every button: runs the handler at the button's index when there is one.
  void buttonTapped(std::size_t tag);

 private:
  AlertCardLayout layoutFor(double width) const override;
};

}  // namespace vantelle
