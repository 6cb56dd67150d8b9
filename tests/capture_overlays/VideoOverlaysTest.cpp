// The video screen's overlays: the hint banner, the guide drawing, the live panorama thumbnail and
// the slide-to-stop switch.
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "views/ViewsTest.h"
#include "StitchModules/Views/GuideDraw.h"
#include "StitchModules/Views/GuideTake.h"
#include "StitchModules/Views/PreviewPanoView.h"
#include "StitchModules/Views/StopCustomSwitch.h"
#include "TrackingStatus.h"
#include "Tools/MarvaneDelegate.h"
#include "Utils/LocalizationHelper.h"
#include "platform/devices/DeviceMotion.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/TextView.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;
using views_test::near;

std::string text(std::string_view key) { return LocalizationHelper::shared().localizedString(key); }

class GuideTakeTest : public views_test::ViewsTest {
 protected:
  GuideTakeTest() {
    banner.initView(rootView);
    // Puts the clock at second 100, the base of the expected lastTime() values: a hint shown one
    // second later is stamped 101.
    mainQueue->advance(100s);
  }

  std::string shown() const { return banner.txtHint()->text().toStdString(); }
  // Half-way across the screen and 5 points above the text, whose top is at 422 - 145, so this
  // reads the strip and not the text's own background.
  QColor stripColor() { return picture(rootView).pixelColor(195, 422 - 150); }

  GuideTake banner;
};

// The first warning is stamped 100 and holds through 101 against its own level. The error gets
// through at once and is stamped 101, which blocks warnings through 102 and lets the one at 103
// pass.
TEST_F(GuideTakeTest, TheGateHoldsAHintForTheRestOfItsSecondAndTheNext) {
  banner.hintGuideMessage("first", GuideTake::LEVEL_WARNING, false);
  mainQueue->advance(1s);
  banner.hintGuideMessage("same level at 101", GuideTake::LEVEL_WARNING, false);
  EXPECT_EQ(shown(), "first");
  banner.hintGuideMessage("higher level at 101", GuideTake::LEVEL_ERROR, false);
  EXPECT_EQ(shown(), "higher level at 101");
  EXPECT_EQ(banner.lastTime(), 101);

  mainQueue->advance(1s);
  banner.hintGuideMessage("warning at 102", GuideTake::LEVEL_WARNING, false);
  EXPECT_EQ(shown(), "higher level at 101") << "the error of second 101 still holds";
  mainQueue->advance(1s);
  banner.hintGuideMessage("warning at 103", GuideTake::LEVEL_WARNING, false);
  EXPECT_EQ(shown(), "warning at 103");
}

TEST_F(GuideTakeTest, TheFirstErrorKeepsTheBlackStripAndALaterWarningTurnsItOrange) {
  MarvaneDelegate engine;
  banner.callbackSDKError(GuideTake::FATAL_INVALID_MODEL, GuideTake::LEVEL_DEFAULT, engine);
  EXPECT_EQ(shown(), text("invalid_model"));
  EXPECT_EQ(banner.txtHint()->backgroundColor(), QColor(0xf5, 0x3f, 0x3f)) << "red text background";
  const QColor black = stripColor();
  // The root view behind has 40 red and 90 green, so without the strip both checks would fail.
  EXPECT_LT(black.red(), 40);
  EXPECT_LT(black.green(), 60);
  widget_test::saveScreenshot(rootView, "error_on_black_strip");

  // Two seconds take the clock past the error's hold; one second later the warning, being of a
  // lower level, would still be turned away.
  mainQueue->advance(2s);
  banner.callbackSDKError(GuideTake::WARN_MOVING_TOO_FAST, 0, engine);
  EXPECT_EQ(shown(), text("not_move"));
  EXPECT_EQ(banner.txtHint()->backgroundColor(), QColor(0xff, 0xa5, 0x00));
  const QColor orange = stripColor();
  EXPECT_GT(orange.red(), 150);
  EXPECT_GT(orange.green(), 90);
  EXPECT_LT(orange.blue(), 100);
  widget_test::saveScreenshot(rootView, "warning_on_orange_strip");
}

TEST_F(GuideTakeTest, Code103ClearsTheTextWithoutStartingANewSpan) {
  MarvaneDelegate engine;
  banner.hintGuideMessage("hold", GuideTake::LEVEL_DEFAULT, false);
  mainQueue->advance(2s);
  banner.callbackSDKError(GuideTake::WARN_OUTSIDE_ROI_FOR_SHOOTING, 0, engine);
  EXPECT_EQ(shown(), "");
  // The clock is at 102 but the stamp stays at 100, while the level does change to warning. Had
  // clearing set the stamp to 102, the warning that follows in the same second would be held back
  // and the banner would stay empty.
  EXPECT_EQ(banner.lastTime(), 100);
  EXPECT_EQ(banner.lastHintLeve(), GuideTake::LEVEL_WARNING);
  banner.callbackHintUser("missing_tips", GuideTake::LEVEL_WARNING);
  EXPECT_EQ(shown(), text("missing_tips")) << "no span protects the empty hint";
}

TEST_F(GuideTakeTest, UnlistedCodesShowTheEnginesTextInTheInterfaceLanguage) {
  MarvaneDelegate engine;
  const std::string english = engine.mMarvane.errorMessage(GuideTake::WARN_DISTANCE_TOO_FAR, false);
  const std::string chinese = engine.mMarvane.errorMessage(GuideTake::WARN_DISTANCE_TOO_FAR, true);
  // If both languages gave the same text, the comparisons below would pass whichever one the
  // banner picked.
  ASSERT_NE(english, chinese);
  banner.callbackSDKError(GuideTake::WARN_DISTANCE_TOO_FAR, 0, engine);
  EXPECT_EQ(shown(), english);

  mainQueue->advance(2s);
  LocalizationHelper::shared().setLanguage(CameraSDKLanguage::Chinese);
  banner.callbackSDKError(GuideTake::WARN_DISTANCE_TOO_FAR, 0, engine);
  EXPECT_EQ(shown(), chinese);
  widget_test::saveScreenshot(rootView, "engine_text_in_chinese");
  // The helper is shared by the whole process, so the language has to be put back for whatever
  // runs next.
  LocalizationHelper::shared().setLanguage(CameraSDKLanguage::English);
}

TEST_F(GuideTakeTest, ATallTextIsCutTo46PointsAndScrolls) {
  banner.hintGuideMessage("One line", GuideTake::LEVEL_DEFAULT, false);
  EXPECT_LT(banner.txtHint()->height(), 46);
  EXPECT_FALSE(banner.txtHint()->isScrollEnabled());
  // The text begins at 277, 145 points above the middle of the 844-point screen.
  EXPECT_EQ(banner.txtHint()->geometry().topLeft(), QPoint(0, 422 - 145));

  mainQueue->advance(2s);
  banner.hintGuideMessage("A hint\nthat needs\nfour lines\nof text", GuideTake::LEVEL_DEFAULT, false);
  // Four lines need more than the limit, so the height stops at 46 and scrolling turns on to keep
  // the rest within reach. The width stays that of the screen.
  EXPECT_EQ(banner.txtHint()->height(), 46);
  EXPECT_TRUE(banner.txtHint()->isScrollEnabled());
  EXPECT_EQ(banner.txtHint()->width(), 390);
}

// Gravity for a phone leaning sideways by `degrees` from upright, with its length kept at 1. 0
// gives (0, -1, 0), 10 about (0.17, -0.98, 0) and 50 about (0.77, -0.64, 0); z stays 0, so there
// is no lean forwards or back.
platform::DeviceMotion leaning(double degrees) {
  platform::DeviceMotion sample;
  const double a = degrees * std::numbers::pi / 180;
  sample.gravity = {std::sin(a), -std::cos(a), 0};
  return sample;
}

TEST_F(GuideTakeTest, TheTiltCheckShowsTheIconUntilThePhoneIsUprightAgain) {
  // 50 degrees is beyond the limit of 45 and fails the check; the 10 degrees further down are
  // within it.
  EXPECT_FALSE(banner.sensorChecked(leaning(50), 45, 45));
  EXPECT_EQ(shown(), text("perpendicular"));
  EXPECT_TRUE(banner.imgHint()->isVisible());
  EXPECT_FALSE(banner.imgHint()->image().isNull()) << "icon_vertical";
  // Centred on the screen: (390 - 200) / 2 = 95 and (844 - 220) / 2 = 312.
  EXPECT_EQ(banner.imgHint()->geometry(), QRect(95, 312, 200, 220));
  widget_test::saveScreenshot(rootView, "tilted");

  // The new hint has to wait out the hold of the tilt hint, or the text would not change even
  // though the check passes.
  mainQueue->advance(2s);
  EXPECT_TRUE(banner.sensorChecked(leaning(10), 45, 45));
  EXPECT_EQ(shown(), text("hint_can_take"));
  EXPECT_FALSE(banner.imgHint()->isVisible());
  widget_test::saveScreenshot(rootView, "upright");
}

using overlay_test::trackedStatus;

class GuideDrawTest : public views_test::ViewsTest {
 protected:
  // The drawing covers the whole screen and is raised above the banner, so the sampled pixels show
  // its lines. It passes its hints to the banner, which must therefore be connected before the
  // first status arrives.
  GuideDrawTest() {
    banner.initView(rootView);
    drawing.setGeometry(0, 0, 390, 844);
    drawing.setGuideTake(&banner);
    drawing.show();
    drawing.raise();
    mainQueue->advance(100s);
  }

  QColor at(QPointF point) { return picture(rootView).pixelColor(point.toPoint()); }

  GuideTake banner;
  // Declared after `banner` and so destroyed before it, which keeps the pointer it was given valid
  // for its whole life.
  GuideDraw drawing{&rootView};
};

TEST_F(GuideDrawTest, RingColoursFollowProgressAndCode) {
  const QColor background(40, 90, 140);
  const QPointF centre(195, 422);
  // The radius is the status's tolerance of 10 in screen points: 10 * 390 / 270 is about 14.44.
  // The guide point (90, 160), the middle of the working image, falls on the middle of the screen.
  const double r = 14.44;
  drawing.updateDrawData(trackedStatus(0, 0.5f));
  EXPECT_TRUE(near(at(centre + QPointF(0, r)), QColor(0, 255, 0), 40)) << "green below: clockwise from 3 o'clock";
  // Half a turn clockwise from 3 o'clock passes through the bottom and ends at 9 o'clock, so the
  // top of the ring is not drawn yet.
  EXPECT_TRUE(near(at(centre - QPointF(0, r)), background)) << "nothing above at half progress";
  widget_test::saveScreenshot(rootView, "half_progress");

  // A progress of -1 stands for no progress at all: the ring is drawn whole, including the top
  // that was empty before, in blue.
  drawing.updateDrawData(trackedStatus(0, -1));
  EXPECT_TRUE(near(at(centre - QPointF(0, r)), QColor(0, 0, 255), 40));
  EXPECT_TRUE(near(at(centre + QPointF(r, 0)), QColor(0, 0, 255), 40));

  // The same ring with a warning code turns red, so the code and not the progress decides this
  // colour.
  drawing.updateDrawData(trackedStatus(106, -1));
  EXPECT_TRUE(near(at(centre - QPointF(0, r)), QColor(255, 0, 0), 40));
  widget_test::saveScreenshot(rootView, "moving_too_fast");
  EXPECT_EQ(banner.txtHint()->text(), "") << "no target, no hint";

  std::vector<float> untracked = trackedStatus(0, -1);
  // The first value says whether the frame is tracked. The rest still describes a full ring, so an
  // empty view can come from this value alone.
  untracked[0] = 0;
  drawing.updateDrawData(untracked);
  EXPECT_TRUE(near(at(centre - QPointF(0, r)), background)) << "an untracked frame clears the view";
}

TEST_F(GuideDrawTest, ADotAndLineOnlyForALevelTargetButTheHintEitherWay) {
  std::vector<float> level = trackedStatus(0, -1);
  // A target is the pair of values after the 27 fixed ones, in working-image units. 30 units to
  // the right become 30 * 390 / 270, about 43 points.
  level.insert(level.end(), {130, 150});  // 43 pt right of the current centre, level with it
  drawing.updateDrawData(level);
  // The current centre (100, 150) lies 10 units right of the guide point and 10 above it: 195 +
  // 14.44 = 209.44 and 422 - 14.44 = 407.56.
  const QPointF current(209.44, 407.56);
  const QPointF target(current.x() + 30 * 390 / 270.0, current.y());
  EXPECT_TRUE(near(at(target), QColor(0x48, 0xb2, 0xff), 40)) << "the dot";
  // 15 points along the 43-point line. This spot is about 33 points from the guide point, well
  // outside the ring of 14.44, so the blue seen here belongs to the line.
  EXPECT_TRUE(near(at(current + QPointF(15, 0)), QColor(0, 0, 255), 60)) << "the line, in the ring's colour";
  EXPECT_EQ(banner.txtHint()->text().toStdString(), text("hint_move_dot"));
  widget_test::saveScreenshot(rootView, "level_target");

  // Blanks the banner between the two halves of the test. The first wait lets the empty text
  // replace the earlier hint, the second lets the next hint replace the empty one. Without this
  // the last check would pass on text left over from the level target.
  mainQueue->advance(2s);
  banner.hintGuideMessage("", GuideTake::LEVEL_DEFAULT, false);
  mainQueue->advance(2s);
  std::vector<float> diagonal = trackedStatus(0, -1);
  // The scale turned round: about 27.7 units, which the drawing turns back into 40 points, so the
  // target would appear at 40 right and 40 down.
  const float step = 40 / (390 / 270.0f);
  diagonal.insert(diagonal.end(), {100 + step, 150 + step});
  drawing.updateDrawData(diagonal);
  EXPECT_TRUE(near(at(current + QPointF(40, 40)), QColor(40, 90, 140))) << "no dot";
  EXPECT_TRUE(near(at(current + QPointF(20, 20)), QColor(40, 90, 140))) << "no line";
  EXPECT_EQ(banner.txtHint()->text().toStdString(), text("hint_move_dot")) << "the hint all the same";
}

class PreviewPanoTest : public views_test::ViewsTest {
 protected:
  // The button fills the screen and is created first, so the panorama lies on top of it. A click
  // counted here has therefore passed through the panorama.
  PreviewPanoTest() {
    below.setGeometry(0, 0, 390, 844);
    below.show();
    QObject::connect(&below, &QPushButton::clicked, [this] { ++belowClicks; });
    pano.initView(rootView);
  }

  QPushButton below{&rootView};  // what lies under the panorama
  PreviewPanoView pano;
  int belowClicks = 0;
};

TEST_F(PreviewPanoTest, TheThumbnailTakesItsTapsAndEverythingElsePassesWhileSmall) {
  EXPECT_EQ(pano.geometry(), QRect(0, 0, 390, 844));
  // The thumbnail is centred in height, 422 - 50 = 372, and covers x from 0 to 99 and y from 372
  // to 471.
  EXPECT_EQ(pano.thumbImage()->geometry(), QRect(0, 372, 100, 100));
  QImage image(400, 100, QImage::Format_RGB32);
  image.fill(QColor(220, 180, 40));
  pano.updateImage(image);
  widget_test::saveScreenshot(rootView, "thumbnail");

  // Level with the thumbnail but far to its right: the band is visible here and still lets the
  // click through.
  widget_test::click(window, QPoint(385, 422));  // the band's right end
  EXPECT_EQ(belowClicks, 1);
  widget_test::click(window, QPoint(50, 300));
  EXPECT_EQ(belowClicks, 2);
  widget_test::click(window, QPoint(100, 422));  // 50 pt from the centre: outside
  EXPECT_EQ(belowClicks, 3);
  EXPECT_TRUE(pano.bigImage()->isHidden());

  // The last pixel inside the thumbnail's lower right corner, one column left of the click that
  // passed.
  widget_test::click(window, QPoint(99, 471));
  EXPECT_FALSE(pano.bigImage()->isHidden());
  widget_test::saveScreenshot(rootView, "enlarged");
  // The very spot that reached the button while the panorama was small. Now the click closes the
  // enlarged view and the count stays at 3.
  widget_test::click(window, QPoint(385, 422));
  EXPECT_EQ(belowClicks, 3) << "the enlarged view takes every tap";
  EXPECT_TRUE(pano.bigImage()->isHidden());
}

TEST_F(PreviewPanoTest, TheBandAndAnEmptyEnlargedView) {
  // The band dims what lies below it by a fifth.
  const QImage before = picture(rootView);
  // Row 371 is the last one above the band, and x = 300 is clear of the thumbnail. The rows
  // checked below are the band's first, 372, its last, 471, and the first one under it, 472.
  const QColor under = before.pixelColor(300, 371);
  // Black at an opacity of 0.2 leaves 0.8 of each channel.
  const QColor dimmed = QColor::fromRgbF(under.redF() * 0.8f, under.greenF() * 0.8f, under.blueF() * 0.8f);
  EXPECT_TRUE(near(before.pixelColor(300, 372), dimmed)) << "the band, black at 0.2";
  EXPECT_TRUE(near(before.pixelColor(300, 471), dimmed));
  EXPECT_TRUE(near(before.pixelColor(300, 472), under)) << "below the band";

  // The thumbnail takes its tap even before any image has arrived.
  widget_test::click(window, QPoint(50, 422));
  EXPECT_EQ(picture(rootView).pixelColor(300, 100), QColor(Qt::black)) << "no image: black";
  widget_test::click(window, QPoint(300, 700));
  EXPECT_TRUE(pano.bigImage()->isHidden());

  // The pixels are left unset because nothing reads them; what matters is that a real image is in
  // place before the null one clears both views.
  QImage image(10, 10, QImage::Format_RGB32);
  pano.updateImage(image);
  pano.updateImage(QImage());
  EXPECT_TRUE(pano.thumbImage()->image().isNull());
  EXPECT_TRUE(pano.bigImage()->image().isNull());
  pano.hide();
  const QImage hidden = picture(rootView);
  EXPECT_TRUE(near(hidden.pixelColor(300, 400), hidden.pixelColor(300, 371))) << "the band goes with the view";
}

class StopSwitchTest : public views_test::ViewsTest {
 protected:
  StopSwitchTest() {
    stop.setConfig(StopSwitchConfig{0, 5});
    stop.setGeometry(120, 700, 150, 80);
    stop.updateUI();
    stop.show();
    widget_test::settle();
  }

  // Drags the knob from its centre by `dx` and lets go.
  void slide(int dx, bool release = true) {
    const QPoint centre = stop.mapTo(&window, stop.pointView()->geometry().center());
    widget_test::drag(window, centre, centre + QPoint(dx, 0), release);
  }
  // QRectF keeps the exact middle: a knob from 5 to 75 gives 40, where QRect::center() would give
  // 39.
  double knobCentre() const { return QRectF(stop.pointView()->geometry()).center().x(); }

  StopCustomSwitch stop{&rootView};
};

TEST_F(StopSwitchTest, LetGoLeftOfTheMiddleItAsksNothing) {
  int asked = 0;
  stop.setValueChangedHandle([&](bool) {
    ++asked;
    return true;
  });
  // The knob keeps the configured margin of 5 on every side: the height of 80 leaves 80 - 2 * 5 =
  // 70.
  EXPECT_EQ(stop.pointView()->geometry(), QRect(5, 5, 70, 70));
  EXPECT_EQ(stop.showGuidView()->geometry(), QRect(50, 20, 100, 40));
  widget_test::saveScreenshot(rootView, "off");
  // The middle of the 150-point track is 75. The knob's centre starts at 40, so 34 brings it to
  // 74, one point short; the next test uses 36 and gets to 76.
  slide(34, false);
  EXPECT_EQ(knobCentre(), 74);
  QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, stop.mapTo(&window, QPoint(74, 40)));
  widget_test::settle();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(stop.pointView()->geometry(), QRect(5, 5, 70, 70)) << "back to the left";
  EXPECT_FALSE(stop.isOn());
}

TEST_F(StopSwitchTest, PastTheMiddleTheOwnerDecides) {
  // Refusal has to come first: it sends the knob back to the left and leaves the switch off, so
  // the second round starts from the same place. Acceptance leaves it on the right, at 150 - 5 -
  // 70 = 75.
  for (const bool accept : {false, true}) {
    std::vector<bool> asked;
    // Set anew in each round, as it refers to that round's `asked`.
    stop.setValueChangedHandle([&](bool on) {
      asked.push_back(on);
      return accept;
    });
    slide(36);
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_EQ(stop.isOn(), accept);
    EXPECT_EQ(stop.pointView()->x(), accept ? 75 : 5);
    EXPECT_EQ(stop.showGuidView()->isHidden(), accept);
  }
  widget_test::saveScreenshot(rootView, "on");
}

TEST_F(StopSwitchTest, TheKnobStaysOnTheTrack) {
  slide(-200, false);
  // The centre stops at the left margin plus half the knob, 5 + 35 = 40. On the right the limit is
  // 150 - 5 - 35 = 110.
  EXPECT_EQ(knobCentre(), 40);
  // The drag ends well beyond the switch's right edge at 120 + 150 = 270. Qt keeps sending the
  // moves and the release to the widget that was pressed, so the knob follows up to its limit and
  // the switch still learns of the release.
  widget_test::drag(window, stop.mapTo(&window, QPoint(40, 40)), QPoint(385, 740), false);
  EXPECT_EQ(knobCentre(), 110);
  EXPECT_EQ(stop.pointView()->y(), 5);
  QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(385, 740));
  widget_test::settle();
  EXPECT_TRUE(stop.isOn()) << "no handle: every change is taken";
}

TEST_F(StopSwitchTest, TheCountFitsTheKnobUpTo46Points) {
  stop.updateTakeCount(7);
  EXPECT_EQ(stop.totalCount(), 7);
  EXPECT_EQ(stop.showTakeCount()->text(), "7");
  EXPECT_LT(stop.showTakeCount()->height(), 46);
  EXPECT_FALSE(stop.showTakeCount()->isScrollEnabled());
  EXPECT_EQ(stop.showTakeCount()->width(), 70);
  // The text is centred in the knob: its rows run from 0 to 69, whose middle QRect rounds down to
  // 34.
  EXPECT_EQ(stop.showTakeCount()->geometry().center().y(), 34);
  widget_test::saveScreenshot(rootView, "count_7");

  // Ten digits do not fit on one line of 70 points, so the text wraps, reaches the limit of 46 and
  // scrolls.
  stop.updateTakeCount(1234567890);
  EXPECT_EQ(stop.showTakeCount()->height(), 46);
  EXPECT_TRUE(stop.showTakeCount()->isScrollEnabled());
}

// Neither setConfig() nor updateUI() is called, so showing the switch has to lay it out by itself.
// With no margin the knob takes the full height of 80.
TEST_F(StopSwitchTest, WithoutAConfigTheMarginsAreZero) {
  StopCustomSwitch bare(&rootView);
  bare.setGeometry(0, 0, 150, 80);
  bare.show();
  widget_test::settle();
  EXPECT_EQ(bare.bgView()->geometry(), QRect(0, 0, 150, 80));
  EXPECT_EQ(bare.pointView()->geometry(), QRect(0, 0, 80, 80));
}

}  // namespace
}  // namespace vantelle
