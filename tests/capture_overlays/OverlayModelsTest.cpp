// The widget-free rules of the capture overlays: the hint gate and code table, the guide drawing's
// geometry, the slide-to-stop switch, the instructions panel, the side menu and the tip steps.
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StitchModules/Views/GuideDrawing.h"
#include "StitchModules/Views/InstructionsModel.h"
#include "StitchModules/Views/SideMenuLayout.h"
#include "StitchModules/Views/StopSwitchGeometry.h"
#include "StitchModules/Views/TipStep.h"
#include "StitchModules/Views/VideoHint.h"
#include "TrackingStatus.h"

namespace vantelle {
namespace {

using Codes = VideoHintCodes;

// A hint of the same or a lower level is accepted from two seconds after the last accepted one:
// after second 100, 101 is refused and 102 passes. A refused offer leaves the stored time alone,
// so repeated offers cannot push the wait further out.
TEST(HintGateTest, SameOrLowerLevelWaitsUntilTheSecondAfterNext) {
  HintGate gate;
  ASSERT_TRUE(gate.offer(100, Codes::LEVEL_WARNING, true));
  EXPECT_FALSE(gate.offer(100, Codes::LEVEL_WARNING, true)) << "same second";
  EXPECT_FALSE(gate.offer(101, Codes::LEVEL_WARNING, true)) << "next second";
  EXPECT_FALSE(gate.offer(101, Codes::LEVEL_DEFAULT, true)) << "lower level";
  EXPECT_EQ(gate.lastTime(), 100);
  EXPECT_TRUE(gate.offer(102, Codes::LEVEL_WARNING, true));

  HintGate higher;
  higher.offer(100, Codes::LEVEL_WARNING, true);
  EXPECT_TRUE(higher.offer(101, Codes::LEVEL_ERROR, true)) << "a higher level replaces at once";
  EXPECT_EQ(higher.lastHintLeve(), Codes::LEVEL_ERROR);
}

// An accepted offer names a strip level only if the level differs from that of an earlier hint.
// Here the error at second 0 names none, the warning at second 2 names its own level, and the
// warning at second 4 again names none. The warning may follow the error despite its lower level
// because two seconds have passed.
TEST(HintGateTest, TheFirstHintKeepsTheStripAndLaterLevelChangesSwapIt) {
  HintGate gate;
  EXPECT_EQ(gate.lastHintLeve(), 0);
  const auto first = gate.offer(0, Codes::LEVEL_ERROR, true);
  ASSERT_TRUE(first) << "no hint before: nothing to protect, even at second 0";
  EXPECT_EQ(first->stripLevel, std::nullopt);
  const auto second = gate.offer(2, Codes::LEVEL_WARNING, true);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->stripLevel, Codes::LEVEL_WARNING);
  const auto same = gate.offer(4, Codes::LEVEL_WARNING, true);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->stripLevel, std::nullopt) << "the level did not change";
}

// The last argument tells whether the hint has text. Without it the offer is accepted and its
// level stored, but the time stays at 100. That is why second 103 passes: counted from 102 it
// would be the next second and be refused.
TEST(HintGateTest, AnEmptyHintRecordsItsLevelWithoutANewSpan) {
  HintGate gate;
  gate.offer(100, Codes::LEVEL_DEFAULT, true);
  ASSERT_TRUE(gate.offer(102, Codes::LEVEL_WARNING, false));
  EXPECT_EQ(gate.lastTime(), 100);
  EXPECT_EQ(gate.lastHintLeve(), Codes::LEVEL_WARNING);
  EXPECT_TRUE(gate.offer(103, Codes::LEVEL_WARNING, true)) << "the span still dates from second 100";
}

// Codes from 300 up have level 2, the lower ones in the table level 1. The table covers the ends
// of each range and the gaps between codes with a key, so that a new code placed in the wrong
// range shows up.
TEST(VideoHintTest, EngineCodesMapToKeysLevelsOrTheEnginesOwnText) {
  struct Case {
    int code;
    // Three outcomes are kept apart: a text key, an empty key (only code 103) and no key at all,
    // for codes whose text comes from the engine. Keys are compared letter by letter, so their
    // spelling is part of the check.
    std::optional<std::string_view> key;
    int level;
  };
  const Case cases[] = {
      {100, "stitching_fail", 1},
      {101, "missing_tips", 1},
      {102, "missing_tips", 1},
      {103, "", 1},
      {104, std::nullopt, 1},
      {105, std::nullopt, 1},
      {106, "not_move", 1},
      {107, std::nullopt, 1},
      {112, std::nullopt, 1},
      {200, "exceed_max_image_number", 1},
      {201, "stitching_fail", 1},
      {202, "reset_tracking", 1},
      {203, std::nullopt, 1},
      {299, std::nullopt, 1},
      {300, "invalid_directory", 2},
      {301, "fail_to_save_image", 2},
      {302, "invalid_panorama_size", 2},
      {303, std::nullopt, 2},
      {304, "invalid_preview_aspect_ratio", 2},
      {305, "invalid_model", 2},
      {306, "invalid_config", 2},
      {307, "out_of_memory", 2},
      {308, "unififialized_model", 2},
      {309, "fail_to_infer", 2},
      {310, "un_initiakize_sdk", 2},
      {311, "fail_to_init_logger", 2},
      {312, "gyroscope_not_found", 2},
      {313, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sdkErrorHintKey(c.code), c.key) << c.code;
    EXPECT_EQ(sdkErrorHintLevel(c.code), c.level) << c.code;
  }
}

// The colours are compared exactly, so the expected channels are written as the same divisions by
// 255. The gradient has its own values: its green is 0.64 at level 1, while the text background
// has 165 / 255, about 0.647.
TEST(VideoHintTest, ColoursByLevelAreOpaque) {
  EXPECT_EQ(hintTextBackground(1), (RgbColor{1, 0xa5 / 255.0, 0}));
  EXPECT_EQ(hintTextBackground(2), (RgbColor{0xf5 / 255.0, 0x3f / 255.0, 0x3f / 255.0}));
  EXPECT_EQ(hintTextBackground(-1), (RgbColor{0x66 / 255.0, 0x66 / 255.0, 0x66 / 255.0}));
  EXPECT_EQ(hintGradientColor(1), (RgbColor{1.0, 0.64, 0.0}));
  EXPECT_EQ(hintGradientColor(2), (RgbColor{0.7, 0.07, 0.07}));
  EXPECT_EQ(hintGradientColor(-1), (RgbColor{0, 0, 0}));
}

// Gives a unit vector, as a motion sensor would report for gravity: a yaw of 50 and no pitch makes
// (0.766, -0.643, 0).
platform::MotionVector gravityTilted(double yawDegrees, double pitchDegrees) {
  const double yaw = yawDegrees * std::numbers::pi / 180;
  const double pitch = pitchDegrees * std::numbers::pi / 180;
  // Sideways by yaw, then forwards by pitch, from (0, -1, 0).
  return {std::sin(yaw) * std::cos(pitch), -std::cos(yaw) * std::cos(pitch), -std::sin(pitch)};
}

TEST(VideoHintTest, TiltCheckAgainstTheLimits) {
  const TiltAngles upright = tiltAngles({0, -1, 0});
  EXPECT_DOUBLE_EQ(upright.yaw, 0);
  EXPECT_DOUBLE_EQ(upright.pitch, 0);
  EXPECT_NEAR(tiltAngles(gravityTilted(50, 0)).yaw, 50, 1e-9);
  EXPECT_NEAR(tiltAngles(gravityTilted(-10, 0)).yaw, -10, 1e-9);
  EXPECT_NEAR(tiltAngles(gravityTilted(0, 30)).pitch, 30, 1e-9);

  struct Case {
    double yaw, pitch;
    bool upright;
  };
  // Each angle is compared with its own limit of 45, regardless of sign. Yaw 44 with pitch 44
  // therefore passes, although together they lean the phone about 59 degrees from upright.
  for (const Case c : {Case{50, 0, false}, Case{10, 0, true}, Case{-50, 0, false}, Case{0, 46, false},
                       Case{0, -44, true}, Case{44, 44, true}}) {
    EXPECT_EQ(isUprightEnough({c.yaw, c.pitch}, 45, 45), c.upright) << c.yaw << " " << c.pitch;
  }
}

using overlay_test::trackedStatus;

// The scale is 390 / 270 = 1.4444 and the ring sits in the middle of the screen. The radius is 10
// units, 14.44 points, and the dot's radius is the ring's divided by 1.2. The current centre (100,
// 150) lands one ring radius right of and above the ring's centre: 195 + 14.44 = 209.44 and 422 -
// 14.44 = 407.56.
TEST(GuideDrawingTest, ScaleUnitRingAndDotOnAPhoneScreen) {
  std::vector<float> status = trackedStatus(0, -1);
  status.insert(status.end(), {100, 150});  // the target on the current centre
  const auto drawing = guideDrawing(status, QSizeF(390, 844));
  ASSERT_TRUE(drawing);
  EXPECT_NEAR(drawing->scale, 1.4444, 1e-4);
  EXPECT_NEAR(drawing->lineUnit, 4.22, 1e-9);
  EXPECT_EQ(drawing->ringCentre, QPointF(195, 422));
  EXPECT_NEAR(drawing->ringRadius, 14.444, 1e-3);
  ASSERT_TRUE(drawing->target);
  EXPECT_NEAR(drawing->target->dotRadius, 12.037, 1e-3);
  EXPECT_NEAR(drawing->target->current.x(), 209.44, 0.005);
  EXPECT_NEAR(drawing->target->current.y(), 407.56, 0.005);
  EXPECT_TRUE(drawing->target->drawn);
}

TEST(GuideDrawingTest, RingColourAndSweepFollowProgressAndCode) {
  struct Case {
    float code, progress;
    GuideDrawing::RingColor color;
    double sweep;
  };
  constexpr double kFull = 2 * std::numbers::pi;
  for (const Case c : {Case{0, 0.5f, GuideDrawing::RingColor::green, kFull / 2},
                       Case{106, 0, GuideDrawing::RingColor::green, 0},
                       Case{0, 1.1f, GuideDrawing::RingColor::green, kFull * 1.1},
                       Case{0, -1, GuideDrawing::RingColor::blue, kFull},
                       Case{106, -1, GuideDrawing::RingColor::red, kFull},
                       Case{0, 1.2f, GuideDrawing::RingColor::blue, kFull}}) {
    const auto drawing = guideDrawing(trackedStatus(c.code, c.progress), QSizeF(390, 844));
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->ringColor, c.color) << c.code << " " << c.progress;
    EXPECT_NEAR(drawing->ringSweep, c.sweep, 1e-6) << c.code << " " << c.progress;
    EXPECT_FALSE(drawing->target) << "27 values carry no target";
  }
}

TEST(GuideDrawingTest, NothingForShortOrUntrackedStatusesAndNoDotForADiagonalTarget) {
  EXPECT_FALSE(guideDrawing(std::vector<float>{0}, QSizeF(390, 844)));
  EXPECT_FALSE(guideDrawing(std::vector<float>{1}, QSizeF(390, 844))) << "tracked but short";
  std::vector<float> untracked = trackedStatus(0, -1);
  // The first value is the tracked flag; clearing it must suppress the drawing even though the
  // status has its full length.
  untracked[0] = 0;
  EXPECT_FALSE(guideDrawing(untracked, QSizeF(390, 844)));
  const std::vector<float> tracked = trackedStatus(0, -1);
  // One value short of the 27 that a drawing needs.
  EXPECT_FALSE(guideDrawing(std::span(tracked).first(26), QSizeF(390, 844)));

  // 40 pt right of and below the current centre: neither level nor above.
  std::vector<float> status = trackedStatus(0, -1);
  // Converts 40 screen points into status units by dividing by the scale: 40 / 1.4444 = 27.69.
  // Added to both coordinates, this puts the target diagonally below and to the right.
  const float step = 40 / (390 / 270.0f);
  status.insert(status.end(), {100 + step, 150 + step});
  const auto drawing = guideDrawing(status, QSizeF(390, 844));
  ASSERT_TRUE(drawing && drawing->target);
  EXPECT_NEAR(drawing->target->target.x() - drawing->target->current.x(), 40, 1e-3);
  // The target is still reported with its position, but is marked as not to be drawn; that differs
  // from a status without target values, where target itself is empty.
  EXPECT_FALSE(drawing->target->drawn);
}

TEST(StopSwitchGeometryTest, TheVideoScreensSwitch) {
  // The knob is 80 - 2 * 5 = 70 wide. It rests at x = 5 when off and at 150 - 5 - 70 = 75 when on.
  const StopSwitchGeometry geometry(QSizeF(150, 80), StopSwitchConfig{0, 5});
  EXPECT_EQ(geometry.track(), QRectF(0, 0, 150, 80));
  EXPECT_EQ(geometry.arrow(), QRectF(50, 20, 100, 40));
  EXPECT_EQ(geometry.knob(false), QRectF(5, 5, 70, 70));
  EXPECT_EQ(geometry.knob(true), QRectF(75, 5, 70, 70));
  // The centre stays half a knob plus the padding away from either end: 5 + 35 = 40 on the left
  // and 150 - 40 = 110 on the right.
  EXPECT_EQ(geometry.clampKnobCentre(-500, 70), 40);
  EXPECT_EQ(geometry.clampKnobCentre(500, 70), 110);
  EXPECT_EQ(geometry.clampKnobCentre(80, 70), 80);
  EXPECT_FALSE(geometry.asksForOn(74));
  // Exactly half of the width still counts as off; the knob's centre has to pass 75.
  EXPECT_FALSE(geometry.asksForOn(75));
  EXPECT_TRUE(geometry.asksForOn(76));

  const StopSwitchGeometry inset(QSizeF(150, 80), StopSwitchConfig{10, 5});
  // The first setting insets the track at the top and at the bottom: 80 - 2 * 10 = 60.
  EXPECT_EQ(inset.track(), QRectF(0, 10, 150, 60));
  EXPECT_EQ(inset.knob(false), QRectF(5, 15, 70, 70));
}

TEST(InstructionsModelTest, LocaleCodesOfEveryLanguageAndPageNames) {
  struct Case {
    std::string_view language, code;
  };
  // Both Chinese scripts have their own code, and plain "zh" gets the simplified one. A region is
  // dropped, as in "pt-BR", except that "my-MM" becomes the capital "MM". A language without
  // pages, here "de", falls back to "en".
  for (const Case c : {Case{"zh-Hans", "cn"}, Case{"zh-Hant", "hant"}, Case{"en", "en"}, Case{"th", "th"},
                       Case{"pt-BR", "pt"}, Case{"es", "es"}, Case{"my-MM", "MM"}, Case{"it", "it"},
                       Case{"fr-CA", "fr"}, Case{"zh", "cn"}, Case{"de", "en"}}) {
    EXPECT_EQ(guideLocaleCode(c.language), c.code) << c.language;
  }
  EXPECT_EQ(guidePageImageName("flow", "en", 2), "img_flow_stitching_guide_en_2");
  EXPECT_EQ(guidePageImageName("classic", "MM", 1), "img_classic_stitching_guide_MM_1");
  EXPECT_EQ(guideImageCount("flow"), 2);
  EXPECT_EQ(guideImageCount("classic"), 3);
  EXPECT_EQ(guideImageCount("video"), 3);
  EXPECT_EQ(guideVersionKey("classic"), "classic_app_version");
}

// The panel is hidden only if both versions are equal and firstUse is false. No version and an
// empty version are different values: none against none hides it, "" against "" hides it, but none
// against "" shows it.
TEST(InstructionsModelTest, ShowOnceRule) {
  using V = std::optional<std::string>;
  struct Case {
    V app, stored;
    bool firstUse, hidden;
  };
  for (const Case& c : {Case{"7", "7", false, true}, Case{"7", "7", true, false}, Case{"8", "7", false, false},
                        Case{"7", std::nullopt, false, false}, Case{std::nullopt, std::nullopt, false, true},
                        Case{std::nullopt, "", false, false}, Case{"", std::nullopt, false, false},
                        Case{"", "", false, true}}) {
    EXPECT_EQ(shouldHideByDefault(c.app, c.stored, c.firstUse), c.hidden)
        << c.app.value_or("<none>") << " " << c.stored.value_or("<none>") << " " << c.firstUse;
  }
}

TEST(InstructionsModelTest, DotsPagesAndMenuCards) {
  EXPECT_EQ(pageDotFrame(390, 844, 2, 0), QRectF(183, 760, 8, 8)) << "(W - 24) / 2";
  EXPECT_EQ(pageDotFrame(390, 844, 2, 1), QRectF(199, 760, 8, 8));
  // Three dots and two gaps take 5 * 8 = 40 points, so the row starts at (390 - 40) / 2 = 175.
  EXPECT_EQ(pageDotFrame(390, 844, 3, 0), QRectF(175, 760, 8, 8));
  // The nearest page wins, and a position exactly halfway goes to the later one: 194 is still page
  // 0, while 195 is page 1 and 585 is page 2.
  for (const auto& [offset, page] : {std::pair{0.0, 0}, {194.0, 0}, {195.0, 1}, {390.0, 1}, {585.0, 2}, {780.0, 2}}) {
    EXPECT_EQ(pageIndexAt(offset, 390), page) << offset;
  }

  const GuideMenuLayout modeOnly = guideMenuLayout(390, 47, 120.0, std::nullopt);
  EXPECT_EQ(modeOnly.cardWidth, 170);
  // The title needs 120 + 32 = 152, below the minimum of 170, so the card starts at 390 - 10 - 170
  // = 210.
  EXPECT_EQ(modeOnly.modeCard, QRectF(210, 86, 170, 62));
  EXPECT_FALSE(modeOnly.taskCard);
  EXPECT_FALSE(modeOnly.separator);

  const GuideMenuLayout both = guideMenuLayout(390, 47, 120.0, 138.0);
  EXPECT_EQ(both.cardWidth, 170) << "138 + 32 is still 170";
  EXPECT_EQ(both.taskCard, QRectF(210, 148, 170, 58));
  EXPECT_EQ(both.separator, QRectF(210, 151.5, 170, 1));

  const GuideMenuLayout wide = guideMenuLayout(390, 47, 150.0, 200.0);
  // The wider title decides for both cards: 200 + 32 = 232, against 150 + 32 = 182.
  EXPECT_EQ(wide.cardWidth, 232);
  EXPECT_EQ(wide.modeCard->right(), 380) << "every card ends 10 pt from the right edge";
  EXPECT_EQ(wide.taskCard->width(), 232);
}

// Pages count from 0, so index 2 is the last of three. Reaching it once permits closing for good,
// even after going back to page 0.
TEST(InstructionsModelTest, TheModeGuideClosesOnceItsLastPageWasReached) {
  GuidePageState pages(3);
  EXPECT_FALSE(pages.mayClose());
  pages.pageShown(1);
  EXPECT_FALSE(pages.mayClose());
  pages.pageShown(2);
  EXPECT_TRUE(pages.mayClose());
  pages.pageShown(0);
  EXPECT_TRUE(pages.isAllowClose()) << "never taken back";

  // Only the first of two pages has been seen here, so the permission can come only from opening
  // the task guide; it then outlasts the return to the mode guide.
  GuidePageState task(2);
  task.pageShown(0);
  task.openTaskGuide();
  EXPECT_TRUE(task.mayClose());
  EXPECT_EQ(task.checkedIndex(), 0);
  task.openModeGuide();
  EXPECT_TRUE(task.mayClose()) << "allowed from the task guide on";
}

// With mode switching the width is split into three parts of 130, with centres at 65, 195 and 325,
// and the switch button shares the first column. Without it the two mode buttons are absent and
// the others take 195 each.
TEST(SideMenuLayoutTest, ThirdsWithModeSwitchingHalvesWithout) {
  const SideMenuLayout thirds = sideMenuLayout(390, 47, true);
  ASSERT_TRUE(thirds.originalModeButton && thirds.switchToModeButton);
  EXPECT_EQ(thirds.originalModeButton->center().x(), 65);
  EXPECT_EQ(thirds.brightnessButton.center().x(), 195);
  EXPECT_EQ(thirds.flashlightButton.center().x(), 325);
  EXPECT_EQ(thirds.brightnessButton.width(), 130);
  EXPECT_EQ(thirds.switchToModeButton->center(), QPointF(65, 132));
  EXPECT_EQ(thirds.modeTitleInset, 25);

  const SideMenuLayout halves = sideMenuLayout(390, 47, false);
  EXPECT_FALSE(halves.originalModeButton);
  EXPECT_FALSE(halves.switchToModeButton);
  EXPECT_EQ(halves.brightnessButton, QRectF(0, 0, 195, 30));
  EXPECT_EQ(halves.flashlightButton, QRectF(195, 0, 195, 30));
  EXPECT_EQ(halves.slider, QRectF(97.5, 102, 195, 30));
  EXPECT_EQ(halves.bar, QRectF(0, 147, 390, 30));

  // The button's centre is 50 points from the right edge, or from the left when the flag is true,
  // and 70 below the top inset of 47.
  EXPECT_EQ(menuButtonCentre(390, 47, false), QPointF(340, 117));
  EXPECT_EQ(menuButtonCentre(390, 47, true), QPointF(50, 117));
}

// The two steps form a cycle: each one's button leads to the other, so the title is "next" on the
// first and "back" on the second.
TEST(TipStepTest, KeysTogglingAndTheDashLine) {
  EXPECT_EQ(messageKey(TipStep::brightness), "stitching_mask_brightness");
  EXPECT_EQ(messageKey(TipStep::zoom), "stitching_mask_hint");
  EXPECT_EQ(nextButtonTitleKey(TipStep::brightness), "next");
  EXPECT_EQ(nextButtonTitleKey(TipStep::zoom), "back");
  EXPECT_EQ(toggled(TipStep::brightness), TipStep::zoom);
  EXPECT_EQ(toggled(TipStep::zoom), TipStep::brightness);
  EXPECT_EQ(dashLineLength(390), 75);
  EXPECT_EQ(dashLineLength(393), 76);
}

}  // namespace
}  // namespace vantelle
