// The custom alert cards, their layout and the priority gate.
#include <string>
#include <vector>

#include <QLabel>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "View/AlertCardLayout.h"
#include "View/AlertManager.h"
#include "View/Fonts.h"
#include "ViewsTest.h"
#include "platform/qt/Button.h"

namespace vantelle {
namespace {

using ::testing::ElementsAre;

// Checks alert cards at two levels. The layout tests feed sizes to pure functions and compare
// rectangles, with no widget involved. The AlertTest cases raise real cards over the root view,
// either through AlertManager, which compares priorities, or straight through CustomAlertHelper,
// which doesn't. Both routes share one current mask, so the helpers find the card there, click its
// buttons and then look at the handlers' notes and at the manager's state.
TEST(AlertCardLayoutTest, TwoButtonCards) {
  // Title given: the message starts 60 pt from the card's top, whatever the title's height.
  const AlertCardLayout titled = twoButtonCardLayout(300, AlertTitle::text, 21, 38, true, true);
  EXPECT_EQ(titled.title, QRectF(20, 24, 260, 21));
  EXPECT_EQ(titled.message, QRectF(20, 60, 260, 38));
  // The message ends at 60 + 38 = 98, and 40 pt of space put the rule at 138. The buttons follow
  // at 139 and end at 189, the card's height.
  EXPECT_EQ(titled.rule, QRectF(0, 138, 300, 1));
  EXPECT_EQ(titled.buttonArea, QRectF(0, 139, 300, 50));
  EXPECT_THAT(titled.buttons, ElementsAre(QRectF(0, 139, 150, 50), QRectF(150, 139, 150, 50)));
  // The 1 pt divider is centred on the seam at 150, hence 149.5.
  EXPECT_THAT(titled.dividers, ElementsAre(QRectF(149.5, 139, 1, 50)));
  EXPECT_EQ(titled.height, 189);

  // No title: 40 pt; a lone right button fills the row, without a divider.
  const AlertCardLayout lone = twoButtonCardLayout(300, AlertTitle::none, 0, 19, false, true);
  EXPECT_EQ(lone.title, std::nullopt);
  EXPECT_EQ(lone.message.top(), 40);
  // 40 + 19 + 40 puts the rule at 99 and the button right under it at 100.
  EXPECT_THAT(lone.buttons, ElementsAre(QRectF(0, 100, 300, 50)));
  EXPECT_TRUE(lone.dividers.empty());
  // An empty title counts as given but makes no label.
  EXPECT_EQ(twoButtonCardLayout(300, AlertTitle::empty, 0, 19, true, false).message.top(), 60);
}

TEST(AlertCardLayoutTest, MultiButtonCards) {
  const AlertCardLayout four = multiButtonCardLayout(300, AlertTitle::text, 21, 19, 4);
  EXPECT_EQ(four.message.top(), 24 + 21 + 20);  // 20 pt under the title
  EXPECT_EQ(four.buttonArea.height(), 203);       // 4 x 50 and 3 lines of 1
  ASSERT_EQ(four.buttons.size(), 4u);
  EXPECT_EQ(four.buttons[3], QRectF(0, four.buttonArea.top() + 153, 300, 50));
  EXPECT_THAT(four.dividers, ElementsAre(QRectF(0, four.buttonArea.top() + 50, 300, 1),
                                         QRectF(0, four.buttonArea.top() + 101, 300, 1),
                                         QRectF(0, four.buttonArea.top() + 152, 300, 1)));
  EXPECT_EQ(four.height, four.buttonArea.bottom());
  EXPECT_EQ(multiButtonCardLayout(300, AlertTitle::none, 0, 19, 3).message.top(), 40);
  // An empty title puts the message at 0 here, while the two-button layout puts it at 60, so the
  // two can't share this case.
  EXPECT_EQ(multiButtonCardLayout(300, AlertTitle::empty, 0, 19, 3).message.top(), 0);
  // Two buttons share one row, 130 each, instead of stacking.
  const AlertCardLayout two = multiButtonCardLayout(260, AlertTitle::none, 0, 19, 2);
  EXPECT_EQ(two.buttonArea.height(), 50);
  EXPECT_THAT(two.buttons, ElementsAre(QRectF(0, 100, 130, 50), QRectF(130, 100, 130, 50)));
  EXPECT_EQ(two.dividers.size(), 1u);
}

// The alert screens raise over the root screen; each case records which handlers ran.
class AlertTest : public views_test::ViewsTest {
 protected:
  // Without a note the handler is an empty function, so a click on such a button leaves no trace
  // in `ran`.
  CustomAlertButtonConfig button(std::string title, std::string note = "") {
    return {std::move(title), QColor("#3095FF"), systemFont(18),
            note.empty() ? std::function<void()>() : [this, note] { ran.push_back(note); }};
  }

  // Only the right button, index 1, records the message; the left one has no handler.
  void alert(const std::string& message, AlertPriority priority) {
    AlertManager::shared().showAlert(std::nullopt, message, button("no"), button("yes", message), *root, priority);
  }

  // The message of the alert on screen; empty when none.
  std::string shownMessage() {
    widget_test::settle();
    QWidget* mask = CustomAlertHelper::currentMask();
    if (!mask || !mask->isVisible()) return "";
    auto* card = mask->findChild<AlertCard*>();
    return card ? card->messageLabel()->text().toStdString() : "";
  }

  // Needs an alert on screen, as the mask and the card are used unchecked. In a two-button card
  // index 0 is the left button and 1 the right.
  platform::Button* shownButton(std::size_t index) {
    auto* card = CustomAlertHelper::currentMask()->findChild<AlertCard*>();
    return card->buttons().at(index);
  }

  int overlays() {
    widget_test::settle();
    int count = 0;
    // Only direct children count, so an overlay adds one whatever its card contains. A hidden
    // overlay adds nothing.
    for (QWidget* child : rootView.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) count += child->isVisible();
    return count;
  }

  std::vector<std::string> ran;
};

TEST_F(AlertTest, TheGateReplacesEqualAndHigherAlertsAndDropsLowerOnes) {
  alert("first normal", AlertPriority::normal);
  alert("second normal", AlertPriority::normal);
  EXPECT_EQ(shownMessage(), "second normal");
  // A lower alert leaves both the card and the recorded priority as they were.
  alert("low", AlertPriority::low);
  EXPECT_EQ(shownMessage(), "second normal");
  alert("high", AlertPriority::high);
  EXPECT_EQ(shownMessage(), "high");
  alert("normal under high", AlertPriority::normal);
  EXPECT_EQ(shownMessage(), "high");
  EXPECT_EQ(overlays(), 1);
  EXPECT_EQ(AlertManager::shared().currentPriority(), AlertPriority::high);

  QTest::mouseClick(shownButton(1), Qt::LeftButton);
  EXPECT_THAT(ran, ElementsAre("high"));
  // Dropped alerts aren't queued: neither "low" nor "normal under high" comes up once the high one
  // closes.
  EXPECT_EQ(shownMessage(), "");
  EXPECT_EQ(overlays(), 0);
  EXPECT_FALSE(AlertManager::shared().isAlertShowing());
  // The same priority that was dropped before passes now, because closing the card freed the gate.
  alert("low after", AlertPriority::low);
  EXPECT_EQ(shownMessage(), "low after");
}

TEST_F(AlertTest, AlertsOutsideTheGateGiveWayToItAndStillFreeIt) {
  CustomAlertHelper::show(std::string("Direct"), "direct", button("ok", "direct ok"), std::nullopt, *root, 0.7);
  EXPECT_FALSE(AlertManager::shared().isAlertShowing());
  // The direct card was never recorded, so even a low alert passes, and it takes the direct card's
  // place instead of stacking on it.
  alert("low over direct", AlertPriority::low);
  EXPECT_EQ(shownMessage(), "low over direct");
  EXPECT_EQ(overlays(), 1);

  // A multi-button card's button frees the gate although the card did not pass it.
  AlertManager::shared().showAlert(std::nullopt, "high", button("ok"), std::nullopt, *root, AlertPriority::high);
  // This card replaces the high alert on screen without telling the manager, so the gate still
  // counts as held until a button closes the card.
  CustomAlertHelper::showWithMultipleButtons(std::nullopt, "many", {button("a", "a"), button("b"), button("c")}, *root,
                                             0.7);
  EXPECT_EQ(shownMessage(), "many");
  EXPECT_TRUE(AlertManager::shared().isAlertShowing());
  QTest::mouseClick(shownButton(1), Qt::LeftButton);  // no handler: it only closes
  EXPECT_FALSE(AlertManager::shared().isAlertShowing());
  EXPECT_EQ(overlays(), 0);
  // Replacing a card doesn't run its handlers: "direct ok" and "low over direct" were never
  // recorded.
  EXPECT_TRUE(ran.empty());
}

// The closing handler runs the button's handler before it takes its own overlay away; an alert
// the handler raises stays on screen and recorded.
TEST_F(AlertTest, AnAlertRaisedFromAButtonHandlerStays) {
  // The follow-up is low while this alert is normal, and a low alert is dropped under a normal
  // one. It can appear only if the gate is freed before the handler runs.
  AlertManager::shared().showAlert(std::string("Stop"), "stop recording?", button("no"),
                                   CustomAlertButtonConfig{"yes", Qt::red, systemFont(18),
                                                           [this] { alert("follow-up", AlertPriority::low); }},
                                   *root, AlertPriority::normal);
  // Kept to compare addresses only; the widget isn't used after the click.
  QWidget* first = CustomAlertHelper::currentMask();
  QTest::mouseClick(shownButton(1), Qt::LeftButton);
  EXPECT_NE(CustomAlertHelper::currentMask(), nullptr);
  EXPECT_NE(CustomAlertHelper::currentMask(), first);
  EXPECT_EQ(shownMessage(), "follow-up");
  // The closing card must remove its own overlay, not whichever is current by then, or the
  // follow-up would vanish too.
  EXPECT_EQ(overlays(), 1);
  EXPECT_TRUE(AlertManager::shared().isAlertShowing());
  EXPECT_EQ(AlertManager::shared().currentPriority(), AlertPriority::low);
  // And it can be closed in turn.
  QTest::mouseClick(shownButton(1), Qt::LeftButton);
  EXPECT_THAT(ran, ElementsAre("follow-up"));
  EXPECT_EQ(overlays(), 0);
}

TEST_F(AlertTest, CardsAsDrawn) {
  AlertManager::shared().showAlert(std::string("Camera access"), "Allow the camera to take photos of the shelf.",
                                   button("cancel"), button("settings"), *root, AlertPriority::normal);
  // Fetched again after each alert below, since every new card comes with its own mask.
  auto* card = CustomAlertHelper::currentMask()->findChild<AlertCard*>();
  EXPECT_EQ(card->width(), 300);
  // The card spans x 45 to 344, and QRect::center rounds (45 + 344) / 2 down to 194.
  EXPECT_EQ(card->geometry().center().x(), 390 / 2 - 1);  // centred on the overlay
  EXPECT_EQ(CustomAlertHelper::currentMask()->geometry(), QRect(0, 0, 390, 844));
  widget_test::saveScreenshot(window, "two_buttons");

  CustomAlertHelper::show(std::nullopt, "Only a right button.", std::nullopt, button("OK"), *root, 0.7);
  card = CustomAlertHelper::currentMask()->findChild<AlertCard*>();
  // With the left button absent, the right one is first in the list and fills the whole row.
  EXPECT_EQ(card->buttons().front()->geometry().width(), 300);
  widget_test::saveScreenshot(window, "lone_right_button");

  CustomAlertHelper::showWithMultipleButtons(std::string("Cancel the capture?"), "The photos taken so far are kept.",
                                             {button("Re-shoot"), button("Quit"), button("Keep going"), button("Help")},
                                             *root, 0.7);
  card = CustomAlertHelper::currentMask()->findChild<AlertCard*>();
  const QRect first = card->buttons().front()->geometry();
  const QRect last = card->buttons().back()->geometry();
  // QRect::bottom() is top + height - 1, so 1 is added to get the real extent: 4 x 50 and 3 lines
  // of 1.
  EXPECT_EQ(last.bottom() - first.top() + 1, 203);
  EXPECT_EQ(card->height(), last.bottom() + 1);
  widget_test::saveScreenshot(window, "four_buttons");
}

}  // namespace
}  // namespace vantelle
