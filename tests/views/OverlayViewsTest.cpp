// The waiting overlay, the countdown and the framing masks.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "StitchModules/Views/CountdownView.h"
#include "StitchModules/Views/FramingMasks.h"
#include "Utils/Constants.h"
#include "Utils/LocalizationHelper.h"
#include "View/ZPTLoadingView.h"
#include "ViewsTest.h"
#include "platform/qt/ActivityIndicator.h"
#include "platform/qt/ViewHierarchy.h"

namespace vantelle {
namespace {

using views_test::near;

class OverlayViewsTest : public views_test::ViewsTest {
 protected:
  // Settling first lets deferred deletions finish, so an overlay that is only waiting to be
  // deleted is not counted. Only direct children of the root view are looked at.
  int loadingViews() {
    widget_test::settle();
    int count = 0;
    for (QObject* child : rootView.children()) count += dynamic_cast<ZPTLoadingView*>(child) != nullptr;
    return count;
  }
};

TEST_F(OverlayViewsTest, TheWaitingOverlayIsOnePerContainerAndTakesTheClicks) {
  // A child on the stack is destroyed when the test body ends and then leaves its parent's child
  // list, so the parent never deletes it a second time.
  QPushButton below("below", &rootView);
  below.setGeometry(100, 600, 190, 50);
  below.show();
  int clicks = 0;
  QObject::connect(&below, &QPushButton::clicked, [&] { ++clicks; });

  ZPTLoadingView::hide(rootView, true);  // nothing to hide
  EXPECT_EQ(loadingViews(), 0);
  ZPTLoadingView* first = ZPTLoadingView::show(rootView);
  ZPTLoadingView* second = ZPTLoadingView::show(rootView, "Saving");
  const QPointer<ZPTLoadingView> firstGone(first);
  // The count settles the queues, so the check that the first overlay is gone has to come after
  // it.
  EXPECT_EQ(loadingViews(), 1);
  EXPECT_TRUE(firstGone.isNull());
  EXPECT_EQ(second->messageLabel()->text(), "Saving");
  EXPECT_EQ(second->geometry(), QRect(0, 0, 390, 844));
  EXPECT_EQ(platform::viewAlpha(*second), 1.0);  // faded in
  EXPECT_TRUE(second->indicator()->isAnimating());

  // (195, 625) is the centre of the button, so a count of 0 means the overlay on top took the
  // click.
  widget_test::click(window, QPoint(195, 625));
  EXPECT_EQ(clicks, 0);
  window.resize(390, 700);  // pinned to the container's edges
  // Nothing settles after the resize, so the overlay must already have its new size when resize
  // returns.
  EXPECT_EQ(second->geometry(), QRect(0, 0, 390, 700));
  window.resize(390, 844);

  // Without animation the overlay goes at once; with it, after the fade.
  ZPTLoadingView::hide(rootView, false);
  // No settling comes between hide and this click, so the overlay must stop taking clicks as soon
  // as the unanimated hide is done.
  widget_test::click(window, QPoint(195, 625));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(loadingViews(), 0);
  ZPTLoadingView::show(rootView);
  ZPTLoadingView::hide(rootView, true);
  EXPECT_EQ(loadingViews(), 0);
}

TEST_F(OverlayViewsTest, TheWaitingOverlaySaysPleaseWaitByDefault) {
  QLabel behind("Shelf preview", &rootView);
  behind.setGeometry(20, 300, 350, 60);
  behind.setStyleSheet("color: white; font-size: 28px");
  behind.show();
  ZPTLoadingView* overlay = ZPTLoadingView::show(rootView);
  EXPECT_EQ(overlay->messageLabel()->text().toStdString(),
            LocalizationHelper::shared().localizedString("waiting_for_image_stitching_task"));
  // The comparison above would also hold if both sides were the bare key, so the key itself is
  // ruled out here.
  EXPECT_NE(overlay->messageLabel()->text(), "waiting_for_image_stitching_task");
  // The text sits 8 pt under the spinner in the middle.
  EXPECT_EQ(overlay->indicator()->geometry().center(), QPoint(194, 421));
  // The bottom of a QRect is its last row inside, so a gap of 8 puts the next top at bottom + 9.
  EXPECT_EQ(overlay->messageLabel()->geometry().top(), overlay->indicator()->geometry().bottom() + 9);
  // Dimmed below: 30 % black over the root's blue.
  EXPECT_TRUE(near(pixel(window, QPoint(10, 10)), QColor(28, 63, 98)));
  widget_test::saveScreenshot(window, "waiting_overlay");
}

TEST(CountdownTextTest, MinutesAndSeconds) {
  // Minutes never roll over into hours: 7500 / 60 gives 125. Both parts are padded to two digits,
  // and negative times count as 0.
  const std::pair<int, const char*> cases[] = {{59, "00:59"}, {61, "01:01"}, {599, "09:59"}, {600, "10:00"},
                                               {3600, "60:00"}, {90, "01:30"}, {5, "00:05"}, {0, "00:00"},
                                               {7500, "125:00"}, {-3, "00:00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(countdownText(seconds), text) << seconds;
}

TEST_F(OverlayViewsTest, TheCountdownShowsWhatItWasLastGiven) {
  CountdownView countdown(599);
  countdown.setParent(&rootView);
  countdown.setGeometry(0, 47 + 50, 390, 50);
  countdown.show();
  EXPECT_EQ(countdown.topLabel()->text(), "09:59");
  EXPECT_EQ(countdown.bottomLabel()->text().toStdString(), LocalizationHelper::shared().localizedString("task_countdown"));
  // Setting the time leaves the label as it is; the new text appears only with updateUI.
  countdown.setCountdownTime(61);
  EXPECT_EQ(countdown.topLabel()->text(), "09:59");
  countdown.updateUI();
  EXPECT_EQ(countdown.topLabel()->text(), "01:01");
  widget_test::settle();
  EXPECT_EQ(countdown.topLabel()->geometry().top(), 0);
  // Bottom + 1 would touch the upper label, so + 2 leaves a gap of 1.
  EXPECT_EQ(countdown.bottomLabel()->geometry().top(), countdown.topLabel()->geometry().bottom() + 2);
  // The last row of a view 50 high, since rows count from 0.
  EXPECT_EQ(countdown.bottomLabel()->geometry().bottom(), 49);
  widget_test::saveScreenshot(rootView, "countdown");
}

// Probes each mask's picture against the root's blue: clear inside, dimmed outside, the orange
// line centred on the window's edge.
class MaskTest : public views_test::ViewsTest {
 protected:
  // Must match the root background that the ViewsTest constructor sets; the dimmed colour is half
  // of it, channel by channel, so a change to one needs the others checked.
  const QColor clear{40, 90, 140};
  const QColor dimmed{20, 45, 70};
  const QColor orange{255, 153, 0};
};

TEST_F(MaskTest, ThePriceTagBand) {
  // The band is 95 % of the width, 390 * 0.95 = 370.5, which leaves 9.75 on each side. Its height
  // is fixed at 150 and centred: (844 - 150) / 2 = 347.
  EXPECT_EQ(priceTagBand(QSizeF(390, 844)), QRectF(9.75, 347, 370.5, 150));
  PriceTagMaskView mask(&rootView);
  mask.setGeometry(rootView.rect());
  mask.show();
  const QImage shown = picture(window);
  EXPECT_TRUE(near(shown.pixelColor(195, 422), clear));
  EXPECT_TRUE(near(shown.pixelColor(195, 340), dimmed));
  EXPECT_TRUE(near(shown.pixelColor(5, 422), dimmed));
  EXPECT_TRUE(near(shown.pixelColor(195, 347), orange, 40));  // the line's inner half lies inside
  // The band ends at 347 + 150 = 497, so row 496 is the last one inside.
  EXPECT_TRUE(near(shown.pixelColor(195, 496), orange, 40));
  EXPECT_TRUE(near(shown.pixelColor(195, 349), clear));
  widget_test::saveScreenshot(window, "price_tag");
  mask.resize(390, 600);  // redrawn for the new size
  // At a height of 600 the band starts at (600 - 150) / 2 = 225; row 224 is just outside it and
  // shows the outer half of the line.
  EXPECT_TRUE(near(pixel(window, QPoint(195, 224)), orange, 40));
}

TEST_F(MaskTest, ThePointOfPurchaseWindow) {
  // The width is 390 - 2 * 32 = 326 and the height 326 * 16 / 9 = 579.56. Centring alone would
  // give y = 132.22; the window sits 15 lower.
  const QRectF window916 = pointOfPurchaseWindow(390, 844);
  EXPECT_DOUBLE_EQ(window916.x(), 32);
  EXPECT_NEAR(window916.y(), 147.22, 0.005);
  EXPECT_DOUBLE_EQ(window916.width(), 326);
  EXPECT_NEAR(window916.height(), 579.56, 0.005);
  PointOfPurchaseMask mask(&rootView);
  mask.setGeometry(rootView.rect());
  mask.show();
  QImage shown = picture(window);
  EXPECT_TRUE(near(shown.pixelColor(195, 422), clear));
  EXPECT_TRUE(near(shown.pixelColor(20, 422), dimmed));
  EXPECT_TRUE(near(shown.pixelColor(195, 140), dimmed));
  EXPECT_TRUE(near(shown.pixelColor(32, 422), orange, 40));
  // The right edge is at 32 + 326 = 358, so column 357 is the last one inside.
  EXPECT_TRUE(near(shown.pixelColor(357, 422), orange, 40));
  EXPECT_TRUE(near(shown.pixelColor(195, 147), orange, 60));
  widget_test::saveScreenshot(window, "point_of_purchase");

  // A narrower view keeps the 32 pt margins of the screen, not of the view.
  mask.setGeometry(0, 0, 300, 844);
  // The earlier image is a snapshot and does not follow the mask, so a new one is taken after the
  // geometry changes.
  shown = picture(window);
  EXPECT_TRUE(near(shown.pixelColor(32, 422), orange, 40));
  EXPECT_TRUE(near(shown.pixelColor(250, 422), clear));
}

}  // namespace
}  // namespace vantelle
