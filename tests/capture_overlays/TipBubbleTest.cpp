// The flow screen's two-step tip bubble.
#include <vector>

#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

#include "views/ViewsTest.h"
#include "StitchModules/Views/TipBubbleView.h"
#include "Utils/LocalizationHelper.h"
#include "platform/qt/Button.h"
#include "platform/qt/Layer.h"

namespace vantelle {
namespace {

using views_test::near;

QString text(std::string_view key) {
  return QString::fromStdString(LocalizationHelper::shared().localizedString(key));
}

class TipBubbleTest : public views_test::ViewsTest {
 protected:
  // Puts two 30-point controls at the right and the tip to their left, as its owner would.
  // setParent() hides a widget, so show() has to follow it, and the tip needs its parent and place
  // before it can line up with a control.
  TipBubbleTest() {
    brightness.setGeometry(350, 300, 30, 30);
    zoom.setGeometry(350, 600, 30, 30);
    tip = new TipBubbleView(390);
    tip->setNextHandler([this](bool toZoom) { steps.push_back(toZoom); });
    tip->setParent(&rootView);
    tip->move(350 - tip->width(), 0);  // the owner fixes the right edge
    tip->show();
    tip->updatePosition(brightness);
    widget_test::settle();
  }

  // A click on `button` of the tip.
  void press(QWidget& button) { widget_test::click(window, button.mapTo(&window, button.rect().center())); }
  // Views inside the tip have geometries relative to their own parents; this brings them into the
  // root view's coordinates so that they can be compared with the controls.
  QRect inRoot(const QWidget& view) const { return QRect(view.mapTo(&rootView, QPoint()), view.size()); }

  QWidget brightness{&rootView};
  QWidget zoom{&rootView};
  // The root view owns the tip. The guarded pointer turns null when the tip is deleted, which lets
  // a test check for that without touching freed memory.
  QPointer<TipBubbleView> tip;
  std::vector<bool> steps;
};

TEST_F(TipBubbleTest, TheBrightnessStepLevelWithItsControl) {
  EXPECT_EQ(tip->currentStep(), TipStep::brightness);
  EXPECT_EQ(tip->label()->text(), text("stitching_mask_brightness"));
  EXPECT_EQ(tip->stepButton()->text(), text("next"));
  EXPECT_TRUE(tip->gotItButton()->isHidden());
  const QRect bubble = inRoot(*tip->bubbleView());
  // The control spans 300 to 330, so its middle is 315. The tolerance of 0.5 allows for a bubble
  // of odd height on whole pixels.
  EXPECT_NEAR(QRectF(bubble).center().y(), 315, 0.5) << "level with the brightness control";
  EXPECT_EQ(bubble.width(), 240) << "a long message wraps at 240 pt";
  EXPECT_GT(tip->label()->height(), 2 * tip->label()->fontMetrics().height() - 4) << "two lines at least";
  // QRect::right() is the last pixel inside, so the fixed edge at 350 reads as 349. The + 1 in the
  // gaps below has the same reason.
  EXPECT_EQ(inRoot(*tip).right(), 349);
  EXPECT_EQ(tip->dashLineView()->width(), 75);
  EXPECT_EQ(inRoot(*tip->dashLineView()).left(), bubble.right() + 1);
  EXPECT_EQ(tip->stepButton()->geometry().center().x(), tip->bubbleView()->geometry().center().x());
  EXPECT_EQ(tip->stepButton()->geometry().top(), tip->bubbleView()->geometry().bottom() + 1 + 18);
  // The dashes grow with the width given to the constructor: 75 * 393 / 390 is about 75.6, rounded
  // to 76.
  EXPECT_EQ(TipBubbleView(393).dashLineView()->width(), 76);
  widget_test::saveScreenshot(rootView, "brightness");
}

TEST_F(TipBubbleTest, NextGoesToZoomAndBackReturns) {
  // One button serves both directions: the handler gets true on the way to zoom and false on the
  // way back, and the selected state marks the second step.
  press(*tip->stepButton());
  EXPECT_EQ(steps, std::vector<bool>{true});
  EXPECT_EQ(tip->currentStep(), TipStep::zoom);
  EXPECT_EQ(tip->label()->text(), text("stitching_mask_hint"));
  EXPECT_EQ(tip->stepButton()->text(), text("back"));
  EXPECT_TRUE(tip->stepButton()->isSelected());
  EXPECT_FALSE(tip->gotItButton()->isHidden());
  const QRect bubble = tip->bubbleView()->geometry();
  EXPECT_EQ(tip->stepButton()->geometry().left(), bubble.left()) << "back at the bubble's left end";
  EXPECT_EQ(tip->gotItButton()->geometry().right(), bubble.right()) << "got it at its right end";
  const QImage shown = picture(rootView);
  // Near the button's left end at half its height, where the background shows and not the text.
  const QPoint back = tip->stepButton()->mapTo(&rootView, QPoint(6, tip->stepButton()->height() / 2));
  EXPECT_TRUE(near(shown.pixelColor(back), QColor(0xd1, 0xeb, 0xff), 6)) << "a light background";

  tip->updatePosition(zoom);  // what the owner does in the handler
  // The step change alone does not bring the bubble to the new control; after the owner's call it
  // is level with the middle of 600 to 630.
  EXPECT_NEAR(QRectF(inRoot(*tip->bubbleView())).center().y(), 615, 0.5);
  widget_test::saveScreenshot(rootView, "zoom");

  press(*tip->stepButton());
  EXPECT_EQ(steps, (std::vector<bool>{true, false}));
  EXPECT_EQ(tip->label()->text(), text("stitching_mask_brightness"));
  EXPECT_TRUE(tip->gotItButton()->isHidden());
  EXPECT_FALSE(tip->stepButton()->isSelected());
}

TEST_F(TipBubbleTest, GotItRemovesTheTipWithoutTellingTheOwner) {
  press(*tip->stepButton());
  press(*tip->gotItButton());
  // The single entry comes from the step to zoom, so closing added none. The buttons belong to the
  // tip and must not be used from here on.
  EXPECT_EQ(steps, std::vector<bool>{true});
  EXPECT_TRUE(tip.isNull()) << "removed and released";
}

}  // namespace
}  // namespace vantelle
