// The guide buttons, the tilt guide and its 3-D transforms, and the polygon guide.
#include <cmath>
#include <numbers>
#include <vector>

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "StitchModules/Views/AngleAnimationView.h"
#include "StitchModules/Views/GuideButtons.h"
#include "StitchModules/Views/PolygonView.h"
#include "View/Transform3D.h"
#include "ViewsTest.h"
#include "platform/qt/Layer.h"
#include "platform/qt/ViewHierarchy.h"
#include "support/Eventually.h"

namespace vantelle {
namespace {

using ::testing::ElementsAre;
using views_test::near;

class GuideViewsTest : public views_test::ViewsTest {};

TEST_F(GuideViewsTest, AnOpenGuideButtonTakesEveryClickNoViewInFrontTakes) {
  QPushButton behind("behind", &rootView);
  behind.setGeometry(20, 400, 350, 60);
  GuideButton guide(&rootView);
  guide.setGeometry(0, 62, 30, 30);
  QPushButton front("front", &rootView);
  front.setGeometry(20, 600, 350, 60);
  rootView.show();
  behind.show();
  guide.show();
  front.show();
  int guideClicks = 0, behindClicks = 0, frontClicks = 0;
  QObject::connect(&guide, &QPushButton::clicked, [&] { ++guideClicks; });
  QObject::connect(&behind, &QPushButton::clicked, [&] { ++behindClicks; });
  QObject::connect(&front, &QPushButton::clicked, [&] { ++frontClicks; });

  // A new button answers like any button.
  EXPECT_TRUE(guide.isOpenMenu());
  EXPECT_TRUE(guide.pointInside(QPointF(15, 15)));
  EXPECT_FALSE(guide.pointInside(QPointF(300, 500)));
  widget_test::click(window, QPoint(195, 430));
  EXPECT_EQ(behindClicks, 1);

  guide.setOpenMenu(false);
  EXPECT_TRUE(guide.pointInside(QPointF(300, 500)));
  widget_test::click(window, QPoint(195, 430));  // over the view behind
  widget_test::click(window, QPoint(300, 200));  // over nothing
  widget_test::click(window, QPoint(195, 630));  // the view in front keeps its own
  EXPECT_EQ(guideClicks, 2);
  EXPECT_EQ(behindClicks, 1);
  EXPECT_EQ(frontClicks, 1);

  guide.setOpenMenu(true);
  widget_test::click(window, QPoint(195, 430));
  EXPECT_EQ(behindClicks, 2);
  EXPECT_EQ(guideClicks, 2);
}

// The catcher must outlive the click it is handing on, even when the click removes the button.
TEST_F(GuideViewsTest, AButtonRemovedByAClickThroughTheCatcherLeavesTheCatcherToTheEventLoop) {
  rootView.show();
  auto* guide = new GuideButton(&rootView);
  guide->setGeometry(0, 62, 30, 30);
  guide->show();
  guide->setOpenMenu(false);
  const QPointer<QWidget> catcher = rootView.childAt(195, 430);
  ASSERT_TRUE(catcher);
  ASSERT_NE(catcher.data(), guide);
  bool catcherAlive = false;
  QObject::connect(guide, &QPushButton::clicked, [&] {
    platform::removeFromSuperview(guide);
    catcherAlive = !catcher.isNull();
  });
  widget_test::click(window, QPoint(195, 430));
  EXPECT_TRUE(catcherAlive) << "deleted inside its own release handler";
  widget_test::settle();
  EXPECT_TRUE(catcher.isNull()) << "gone once the event loop deletes it";
  EXPECT_EQ(rootView.childAt(195, 430), nullptr);
}

// Cards over a dark grey backdrop, so that white and the backdrop are easy to tell apart.
class GuideCardTest : public views_test::ViewsTest {
 protected:
  GuideCardTest() { platform::Layer::of(rootView).setBackgroundColor(QColor(60, 60, 60)); }

  // The card as drawn over the backdrop, in the card's coordinates.
  QImage drawn(const QWidget& card) { return picture(rootView).copy(card.geometry()); }

  const QColor backdrop{60, 60, 60};
};

TEST_F(GuideCardTest, TheModeCardHasOneNotchAtItsRightEdgeAndRoundsByTheTaskGuide) {
  const QPainterPath notch = TriangleButtonView::notchPath(QSizeF(170, 62));
  EXPECT_EQ(notch.elementAt(0), QPointF(154, 0));
  EXPECT_EQ(notch.boundingRect(), QRectF(148, 0, 12, 8));

  TriangleButtonView card(&rootView);
  card.setGeometry(100, 100, 170, 62);
  card.setTitle("Shooting guide");
  card.setTitleColor(Qt::black);
  card.setContentInsets(QMargins(16, 25, 16, 10));
  card.show();
  QImage shown = drawn(card);
  EXPECT_EQ(card.triangle().elementAt(0), QPointF(154, 0));
  EXPECT_EQ(shown.pixelColor(154, 6), QColor(Qt::white));  // the notch
  EXPECT_EQ(shown.pixelColor(140, 4), backdrop);            // beside it
  EXPECT_EQ(shown.pixelColor(5, 4), backdrop);               // the body starts at y = 8
  EXPECT_EQ(shown.pixelColor(0, 8), backdrop);               // four rounded corners
  EXPECT_EQ(shown.pixelColor(0, 61), backdrop);
  EXPECT_EQ(shown.pixelColor(85, 61), QColor(Qt::white));
  widget_test::saveScreenshot(card, "mode_card");

  card.setHasTaskGuide(true);  // only the top corners round now
  shown = drawn(card);
  EXPECT_EQ(shown.pixelColor(0, 8), backdrop);
  EXPECT_EQ(shown.pixelColor(0, 61), QColor(Qt::white));
  EXPECT_EQ(shown.pixelColor(169, 61), QColor(Qt::white));
  widget_test::saveScreenshot(card, "mode_card_with_task_guide");

  card.resize(200, 62);  // one notch, at the new right edge
  shown = drawn(card);
  EXPECT_EQ(shown.pixelColor(184, 6), QColor(Qt::white));
  EXPECT_EQ(shown.pixelColor(154, 4), backdrop);
  EXPECT_EQ(card.triangle().elementAt(0), QPointF(184, 0));
}

TEST_F(GuideCardTest, TheTaskCardRoundsOnlyItsBottomCorners) {
  GuideTaskButtonView card(&rootView);
  card.setGeometry(100, 163, 170, 58);
  card.setTitle("Task guide");
  card.setTitleColor(Qt::black);
  card.show();
  const QImage shown = drawn(card);
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(shown.pixelColor(169, 0), QColor(Qt::white));
  EXPECT_EQ(shown.pixelColor(0, 57), backdrop);
  EXPECT_EQ(shown.pixelColor(169, 57), backdrop);
  EXPECT_EQ(shown.pixelColor(85, 57), QColor(Qt::white));

  TriangleButtonView mode(&rootView);
  mode.setGeometry(100, 100, 170, 62);
  mode.setHasTaskGuide(true);
  mode.setTitle("Shooting guide");
  mode.setTitleColor(Qt::black);
  mode.setContentInsets(QMargins(16, 25, 16, 10));
  mode.show();
  widget_test::saveScreenshot(rootView, "menu");
}

TEST(Transform3DTest, ProjectsLikeTheLayerTree) {
  const Transform3D none = Transform3D::identity();
  const QRectF frame(25, 132.22, 40, 71.11);
  // Without a transform a layer stays where its frame is.
  const auto flat = projectedLayer(frame, none, QPointF(60, 107.5), none);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->at(0), frame.topLeft());
  EXPECT_EQ(flat->at(2), frame.bottomRight());

  // 70 pt towards the eye under m34 = -0.001: scaled by 1 / (1 - 0.07) about the superlayer's centre.
  const QRectF whole(0, 0, 120, 215);
  const auto near70 = projectedLayer(whole, none.translated(0, 0, 70), QPointF(60, 107.5), Transform3D::perspective(-0.001));
  ASSERT_TRUE(near70);
  const double scale = 1 / (1 - 0.07);
  EXPECT_NEAR(near70->at(0).x(), 60 - 60 * scale, 1e-9);
  EXPECT_NEAR(near70->at(2).y(), 107.5 + 107.5 * scale, 1e-9);

  // Half a turn about y mirrors left and right; about z, +x turns towards +y.
  const auto mirrored = projectedLayer(whole, none.rotated(std::numbers::pi, 0, 1, 0), QPointF(60, 107.5), none);
  EXPECT_NEAR(mirrored->at(0).x(), 120, 1e-9);
  const auto turned = Transform3D::rotation(std::numbers::pi / 2, 0, 0, 1).project(1, 0);
  EXPECT_NEAR(turned->x(), 0, 1e-12);
  EXPECT_NEAR(turned->y(), 1, 1e-12);
  // Behind the eye (w <= 0) nothing is projected.
  EXPECT_FALSE(Transform3D::perspective(-0.001).project(0, 0, 1000));
  // A translated transform translates first: the point moves along z, then turns.
  const auto moved = none.rotated(std::numbers::pi / 2, 0, 1, 0).translated(0, 0, 10).project(0, 0);
  EXPECT_NEAR(moved->x(), 10, 1e-9);
}

TEST_F(GuideViewsTest, TheTiltGuideFollowsThePoseAndRunsOneTurnHintAtATime) {
  AngleAnimationView guide(&rootView);
  EXPECT_EQ(guide.geometry(), QRect((390 - 180) / 2, (844 - 215) / 2, 180, 215));
  std::vector<std::pair<bool, bool>> calls;
  guide.callBack = [&](bool a, bool b) { calls.emplace_back(a, b); };
  guide.hide();

  guide.transformXYZ(0.2, 0, -0.1, true);
  EXPECT_TRUE(guide.isVisible());
  EXPECT_TRUE(guide.canChange());
  EXPECT_THAT(calls, ElementsAre(std::pair(false, false)));
  EXPECT_EQ(guide.transform3DAngle(), (std::array<double, 3>{0.2, 0, -0.1}));
  const Transform3D p = Transform3D::perspective(-0.001);
  EXPECT_EQ(guide.modelTransform(), p.rotated(0.2, 1, 0, 0) * p.rotated(-0.1, 0, 0, 1));
  widget_test::saveScreenshot(window, "tilted");
  guide.hiddenAndReset();
  EXPECT_FALSE(guide.isVisible());
  EXPECT_EQ(guide.transform3DAngle(), (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(guide.modelTransform(), p * p);

  // A y angle starts the turn hint; another one meanwhile applies the pose instead.
  calls.clear();
  guide.transformXYZ(0, 0.3, 0, false);
  EXPECT_FALSE(guide.canChange());
  guide.hiddenAndReset();  // ignored while the hint runs
  EXPECT_TRUE(guide.isVisible());
  guide.transformXYZ(0.1, 0.4, 0, false);
  EXPECT_THAT(calls, ElementsAre(std::pair(true, true), std::pair(false, false)));
  widget_test::settle();
  EXPECT_TRUE(guide.canChange());
  guide.transformXYZ(0, 0.3, 0, false);
  EXPECT_EQ(calls.back(), std::pair(true, true));
  widget_test::settle();
  EXPECT_TRUE(guide.canChange());
}

// In real time the hint turns the model about y from 1.2 rad back to upright; slowed down so much
// that however late a machine delivers the first steps, the turn is on its way, not over.
TEST_F(GuideViewsTest, TheTurnHintAnimatesTheYRotation) {
  AngleAnimationView guide(&rootView);
  platform::setAnimationDurationFactor(1000);
  guide.transformXYZ(0, 0.3, 0, false);
  platform::setAnimationDurationFactor(0);
  const Transform3D upright = Transform3D::perspective(-0.001) * Transform3D::perspective(-0.001);
  const Transform3D early = guide.modelTransform();
  EXPECT_EQ(early, upright.rotated(1.2, 0, 1, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return guide.modelTransform() != early; },
                              static_cast<int>(std::chrono::milliseconds(test_support::kHangCeiling).count())));
  const Transform3D later = guide.modelTransform();
  // cos of the angle: larger than cos 1.2 once the turn has come back some way.
  EXPECT_GT(later.m[0][0], early.m[0][0]);
  EXPECT_LT(later.m[0][0], 1.0);
  widget_test::saveScreenshot(window, "turn_hint");
  EXPECT_FALSE(guide.canChange());
  guide.transformXYZ(0, 0, 0, false);  // an update without y stops the hint at once
  EXPECT_EQ(guide.modelTransform(), upright);
  widget_test::settle();
  EXPECT_TRUE(guide.canChange());
}

TEST_F(GuideViewsTest, TheTiltGuideAsDrawn) {
  AngleAnimationView guide(&rootView);
  guide.show();
  widget_test::saveScreenshot(window, "upright");
  // The red frame hides the green one when upright; turned, the green one shows beside it.
  const QImage upright = picture(window);
  guide.transformXYZ(0, 0, 0.5, false);
  const QImage turned = picture(window);
  EXPECT_NE(upright, turned);
}

TEST_F(GuideViewsTest, PolygonPointsAndDrawing) {
  const std::vector<std::int32_t> corners{0, 0, 360, 640};
  const std::vector<double> points = PolygonView::transferXY(QSizeF(390, 693.33), 360, 640, corners);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_DOUBLE_EQ(points[2], 390);
  EXPECT_DOUBLE_EQ(points[3], 693.33);
  EXPECT_TRUE(PolygonView::transferXY(QSizeF(390, 693.33), 0, 640, corners).empty());

  PolygonView polygon(&rootView);
  polygon.setGeometry(0, 0, 390, 694);
  polygon.show();
  const QImage empty = picture(window);
  polygon.changeTo({50, 50, 300, 60, 100, 600}, Qt::green);  // six values: nothing
  EXPECT_EQ(picture(window), empty);
  polygon.changeTo(std::vector<double>(8, 0.0), Qt::green);  // eight zeros: nothing visible
  EXPECT_EQ(picture(window), empty);
  const std::vector<std::int32_t> hint{40, 60, 320, 80, 300, 560, 60, 580, 999, 999};  // beyond eight: ignored
  polygon.changeTo(polygon.transferXY(360, 640, hint), QColor(0, 255, 0, 170));
  EXPECT_EQ(polygon.pointList().size(), 10u);
  const QImage drawn = picture(window);
  EXPECT_TRUE(near(drawn.pixelColor(195, 350), QColor(13, 200, 46), 4));  // green at 170/255 over blue
  EXPECT_EQ(drawn.pixelColor(380, 680), QColor(40, 90, 140));
  widget_test::saveScreenshot(window, "polygon");
}

}  // namespace
}  // namespace vantelle
