// The small view kit of the Qt platform: layers, animations, gestures, scrolling, zooming, the
// slider, haptics and view removal.
#include <algorithm>
#include <chrono>
#include <vector>

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/qt/Animation.h"
#include "platform/qt/FloatSlider.h"
#include "platform/qt/Gestures.h"
#include "platform/qt/Haptics.h"
#include "platform/qt/Layer.h"
#include "platform/qt/ScrollView.h"
#include "platform/qt/ViewHierarchy.h"
#include "support/Eventually.h"
#include "widget_support/WidgetTest.h"

namespace {

using ::testing::ElementsAre;
using widget_test::settle;
using namespace std::chrono_literals;

class ViewKitTest : public widget_test::WidgetTest {
 protected:
  // The colour at `point` of `widget` as drawn.
  static QColor pixel(QWidget& widget, QPoint point) { return widget.grab().toImage().pixelColor(point); }

  // Turns the wheel over `target` at `position` by `delta` (120 a notch).
  static void wheel(QWidget& target, QPoint position, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(position, target.mapToGlobal(position), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so callers can check the effect right away, and the
    // event may live on the stack.
    QCoreApplication::sendEvent(&target, &event);
  }
};

TEST_F(ViewKitTest, ALayerPaintsARoundedBackgroundAndAnInnerBorderUnderTheContent) {
  QWidget canvas(&window);
  canvas.setGeometry(0, 0, 200, 120);
  platform::Layer::of(canvas).setBackgroundColor(Qt::white);
  QWidget card(&canvas);
  card.setGeometry(20, 20, 100, 60);
  platform::Layer& layer = platform::Layer::of(card);
  // Repeated calls give the same layer, so settings made through separate calls of() add up on one
  // object.
  EXPECT_EQ(&platform::Layer::of(card), &layer);
  EXPECT_EQ(layer.borderColor(), QColor(Qt::black));  // a layer's default, before any is set
  layer.setBackgroundColor(QColor(0, 0, 255));
  layer.setCornerRadius(20);
  layer.setBorderWidth(4);
  layer.setBorderColor(QColor(255, 0, 0));
  canvas.show();
  widget_test::saveScreenshot(canvas, "rounded_card");
  EXPECT_EQ(pixel(canvas, {70, 50}), QColor(0, 0, 255));  // inside
  // The card starts at y = 20 and its border is 4 wide, so the border covers rows 20 to 23 and
  // this point lies in it.
  EXPECT_EQ(pixel(canvas, {70, 21}), QColor(255, 0, 0));  // the border lies inside the bounds
  // The corner's circle has its centre at (40, 40) and a radius of 20. This point is about 27
  // away, so the canvas shows through although the point is within the card's rectangle.
  EXPECT_EQ(pixel(canvas, {21, 21}), QColor(Qt::white));  // a rounded corner
  EXPECT_EQ(pixel(canvas, {70, 19}), QColor(Qt::white));  // outside

  // No colour means no border, even though the width is still 4: the background fills the same
  // pixel.
  layer.setBorderColor(std::nullopt);
  EXPECT_EQ(layer.borderColor(), std::nullopt);
  EXPECT_EQ(pixel(canvas, {70, 21}), QColor(0, 0, 255));
}

TEST_F(ViewKitTest, MasksClipChildrenToTheRoundedBoundsOrToAPath) {
  QWidget canvas(&window);
  canvas.setGeometry(0, 0, 200, 120);
  platform::Layer::of(canvas).setBackgroundColor(Qt::white);
  QWidget clip(&canvas);
  clip.setGeometry(0, 0, 100, 100);
  QWidget fill(&clip);
  fill.setGeometry(0, 0, 100, 100);
  platform::Layer::of(fill).setBackgroundColor(QColor(0, 128, 0));
  canvas.show();
  // A radius of 50 on 100 x 100 gives a circle. The point (2, 2) is about 68 from its centre, so
  // it shows whether the child is clipped.
  platform::Layer::of(clip).setCornerRadius(50);
  EXPECT_EQ(pixel(canvas, {2, 2}), QColor(0, 128, 0));  // rounding alone clips nothing
  platform::Layer::of(clip).setMasksToBounds(true);
  EXPECT_EQ(pixel(canvas, {2, 2}), QColor(Qt::white));
  EXPECT_EQ(pixel(canvas, {50, 50}), QColor(0, 128, 0));
  // The point checked next, x = 150, lay outside the old bounds, so a clip kept from the first
  // size would hide it.
  clip.resize(200, 120);  // the clip follows the bounds
  fill.resize(200, 120);
  EXPECT_EQ(pixel(canvas, {150, 60}), QColor(0, 128, 0));

  // Turned off so that the path below is the one thing that clips.
  platform::Layer::of(clip).setMasksToBounds(false);
  QPainterPath left;
  left.addRect(0, 0, 100, 120);
  platform::Layer::of(clip).setMaskPath(left);
  EXPECT_EQ(pixel(canvas, {50, 60}), QColor(0, 128, 0));
  EXPECT_EQ(pixel(canvas, {150, 60}), QColor(Qt::white));
  widget_test::saveScreenshot(canvas, "path_mask");
}

TEST_F(ViewKitTest, AnimationsEndAtOnceInTestsAndCompleteOnTheMainQueue) {
  QWidget owner;
  std::vector<double> steps;
  std::vector<bool> ends;
  platform::ViewAnimation::start(owner, 250ms, [&](double p) { steps.push_back(p); }, [&](bool f) { ends.push_back(f); });
  // The single step to 1 happens inside start(), while the completion waits for the main queue.
  // Code that starts an animation can therefore rely on its completion not running before start()
  // returns.
  EXPECT_THAT(steps, ElementsAre(1.0));
  EXPECT_TRUE(ends.empty());
  settle();
  EXPECT_THAT(ends, ElementsAre(true));

  // In real time an animation steps towards 1; stopping it completes with false. It lasts far longer
  // than any machine takes to deliver its first step, so that it is stopped on its way.
  platform::setAnimationDurationFactor(100);
  steps.clear();
  ends.clear();
  // A guarded pointer, because the animation deletes itself after it ends; the last check of this
  // test waits for it to turn null.
  QPointer<platform::ViewAnimation> run =
      platform::ViewAnimation::start(owner, 10s, [&](double p) { steps.push_back(p); }, [&](bool f) { ends.push_back(f); });
  // Set back right after the start, so that a failure below cannot leave later tests slow. The
  // running animation has to keep the length it started with, 10 s times 100.
  platform::setAnimationDurationFactor(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !steps.empty(); },
                              static_cast<int>(std::chrono::milliseconds(test_support::kHangCeiling).count())));
  ASSERT_TRUE(run);
  run->stop();
  // Stopping twice must not complete twice: exactly one false is expected.
  run->stop();
  settle();
  EXPECT_THAT(ends, ElementsAre(false));
  EXPECT_FALSE(steps.empty());
  // Stopping leaves the animation where it was; a jump to the end would add a step of 1.
  EXPECT_LT(steps.back(), 0.5);
  EXPECT_TRUE(run.isNull());
}

// A tap reaches a recogniser on an outer view even when an inner view takes the press.
TEST_F(ViewKitTest, RecognisersSeeInputAimedAtTheirViewsInsideViews) {
  QWidget outer(&window);
  outer.setGeometry(0, 0, 300, 300);
  QPushButton inner("inner", &outer);
  inner.setGeometry(100, 100, 100, 100);
  outer.show();
  std::vector<QPointF> taps;
  std::vector<std::pair<platform::GesturePhase, QPointF>> pans;
  std::vector<double> pinches;
  new platform::TapRecognizer(outer, [&](QPointF p) { taps.push_back(p); });
  new platform::PanRecognizer(outer, [&](platform::GesturePhase phase, QPointF moved, QPointF) { pans.emplace_back(phase, moved); });
  new platform::PinchRecognizer(outer, [&](double scale, QPointF) { pinches.push_back(scale); });
  int clicks = 0;
  QObject::connect(&inner, &QPushButton::clicked, [&] { ++clicks; });

  QTest::mouseClick(&inner, Qt::LeftButton, {}, QPoint(10, 20));
  EXPECT_EQ(clicks, 1);
  // The tap comes in the coordinates of the recogniser's view: (10, 20) in the button, which sits
  // at (100, 100), gives (110, 120). The button still gets its click.
  EXPECT_THAT(taps, ElementsAre(QPointF(110, 120)));
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(350, 400));  // outside the view
  EXPECT_EQ(taps.size(), 1u);

  // A drag is no tap; it pans from 10 px on.
  QTest::mousePress(&outer, Qt::LeftButton, {}, QPoint(50, 50));
  // Moves 5 px, below the 10 px needed, so no pan is reported yet.
  QTest::mouseMove(&outer, QPoint(55, 50));
  QTest::mouseMove(&outer, QPoint(80, 50));
  QTest::mouseMove(&outer, QPoint(90, 60));
  QTest::mouseRelease(&outer, Qt::LeftButton, {}, QPoint(90, 60));
  EXPECT_EQ(taps.size(), 1u);
  ASSERT_EQ(pans.size(), 3u);
  // Movement is measured from the press and not from where the pan was recognised: 80 - 50 gives
  // 30. The release repeats the last position as the ended phase.
  EXPECT_EQ(pans[0], std::make_pair(platform::GesturePhase::began, QPointF(30, 0)));
  EXPECT_EQ(pans[1], std::make_pair(platform::GesturePhase::changed, QPointF(40, 10)));
  EXPECT_EQ(pans[2], std::make_pair(platform::GesturePhase::ended, QPointF(40, 10)));

  // Ctrl+wheel pinches (one notch: a fifth); a plain wheel does not.
  wheel(inner, QPoint(10, 10), 120, Qt::ControlModifier);
  wheel(inner, QPoint(10, 10), -120, Qt::ControlModifier);
  wheel(inner, QPoint(10, 10), 120, Qt::NoModifier);
  ASSERT_EQ(pinches.size(), 2u);
  EXPECT_DOUBLE_EQ(pinches[0], 1.2);
  // The scale is reported for each notch by itself. A running total would give 1 here, since a
  // notch back undoes the notch before it.
  EXPECT_DOUBLE_EQ(pinches[1], 1 / 1.2);
}

TEST_F(ViewKitTest, APagedScrollViewEndsADragOnAWholePage) {
  platform::ScrollView pages(&window);
  pages.setGeometry(0, 0, 390, 844);
  pages.setContentSize(QSizeF(390 * 3, 844));
  pages.setPagingEnabled(true);
  pages.setBounces(false);
  for (int i = 0; i < 3; ++i) {
    // The pages are children of the content view, so scrolling moves them together by moving that
    // one widget.
    auto* page = new QWidget(pages.contentView());
    page->setGeometry(390 * i, 0, 390, 844);
    platform::Layer::of(*page).setBackgroundColor(QColor::fromHsv(120 * i, 160, 220));
  }
  std::vector<double> offsets;
  pages.setDidScroll([&] { offsets.push_back(pages.contentOffset().x()); });
  pages.show();
  // Moves in two steps so that the view sees a drag under way before the release, then lets the
  // snap to a page finish.
  const auto drag = [&](int from, int to) {
    QTest::mousePress(&pages, Qt::LeftButton, {}, QPoint(from, 400));
    QTest::mouseMove(&pages, QPoint((from + to) / 2, 400));
    QTest::mouseMove(&pages, QPoint(to, 400));
    QTest::mouseRelease(&pages, Qt::LeftButton, {}, QPoint(to, 400));
    settle();
  };
  // 50 of 390 px is about 0.13 of a page and falls back; the 100 px below are about 0.26 and turn
  // the page.
  drag(300, 250);  // 50 px: back to the page it started on
  EXPECT_EQ(pages.contentOffset(), QPointF(0, 0));
  drag(300, 200);  // a quarter page: on to the next
  EXPECT_EQ(pages.contentOffset(), QPointF(390, 0));
  // The content moves against the offset: scrolled 390 to the right, it sits at -390.
  EXPECT_EQ(pages.contentView()->pos(), QPoint(-390, 0));
  drag(100, 350);  // back
  drag(100, 350);  // no page before the first, no bounce beyond it
  EXPECT_EQ(pages.contentOffset(), QPointF(0, 0));
  // Looks at the offsets reported on the way, because a bounce that had already sprung back would
  // not show in the final one.
  EXPECT_GE(*std::min_element(offsets.begin(), offsets.end()), 0.0);
  // An offset set by code is reported too, and within the call. 780 is two pages of 390, the start
  // of the last page.
  pages.setContentOffset(QPointF(780, 0));
  EXPECT_EQ(offsets.back(), 780);
  widget_test::saveScreenshot(pages, "last_page");
  // Turns off the user's scrolling and leaves the offset where it is.
  pages.setScrollEnabled(false);
  drag(300, 100);
  EXPECT_EQ(pages.contentOffset(), QPointF(780, 0));
}

TEST_F(ViewKitTest, AZoomViewKeepsItsScaleWithinTheLimits) {
  platform::ZoomView zoom(&window);
  zoom.setGeometry(0, 0, 200, 100);
  auto* picture = new QWidget(zoom.contentView());
  picture->setGeometry(0, 0, 200, 100);
  zoom.setZoomView(picture, QSizeF(200, 100));
  zoom.setZoomLimits(0.8, 3);
  zoom.setContentSize(QSizeF(200, 100));
  int zooms = 0;
  zoom.setDidZoom([&] { ++zooms; });
  zoom.show();
  // Pairs of the scale asked for and the scale kept: 5 is held to 3 and 0.1 is raised to 0.8.
  const std::pair<double, double> cases[] = {{2, 2}, {5, 3}, {0.1, 0.8}, {1, 1}};
  for (const auto& [asked, kept] : cases) {
    zoom.setZoomScale(asked);
    EXPECT_DOUBLE_EQ(zoom.zoomScale(), kept) << asked;
    // The content size follows the kept scale, not the one asked for: asking for 5 gives 600 x
    // 300.
    EXPECT_EQ(zoom.contentSize(), QSizeF(200, 100) * kept) << asked;
    EXPECT_EQ(picture->size(), (QSizeF(200, 100) * kept).toSize()) << asked;
  }
  // One report for each of the four changes, including those that were limited.
  EXPECT_EQ(zooms, 4);
  // Pinching about a point keeps the content under it in place.
  for (int i = 0; i < 10; ++i) wheel(zoom, QPoint(100, 50), 120, Qt::ControlModifier);
  // Ten notches of 1.2 would give about 6.2, so the limit is reached on the seventh and the rest
  // must change nothing.
  EXPECT_DOUBLE_EQ(zoom.zoomScale(), 3);
  // The content under (100, 50) at scale 1 lies at (300, 150) at scale 3. Keeping it under the
  // pointer takes an offset of (200, 100).
  EXPECT_NEAR(zoom.contentOffset().x(), 200, 1e-9);
  EXPECT_NEAR(zoom.contentOffset().y(), 100, 1e-9);
}

TEST_F(ViewKitTest, ASliderReportsOnlyTheUsersChanges) {
  platform::FloatSlider slider(&window);
  slider.setGeometry(0, 0, 228, 30);
  slider.setRange(-8, 8);
  slider.setMinimumTrackColor(QColor("#17C6FF"));
  slider.setMaximumTrackColor(Qt::white);
  std::vector<float> reported;
  slider.setValueChanged([&](float v) { reported.push_back(v); });
  slider.setValue(20);
  EXPECT_EQ(slider.value(), 8);
  // Narrowing the range pulls the value in with it, from 8 to 2. Like setValue, this comes from
  // code and so is not reported.
  slider.setRange(-2, 2);
  EXPECT_EQ(slider.value(), 2);
  EXPECT_TRUE(reported.empty());
  slider.show();
  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(14, 15));  // the left end of the track
  // The track starts at 14, and 114 is half of the slider's 228, which stands for the middle of -2
  // to 2, so 0.
  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(114, 15));  // the middle
  EXPECT_THAT(reported, ElementsAre(-2.0f, 0.0f));
  widget_test::saveScreenshot(slider, "middle");
}

TEST_F(ViewKitTest, HapticsReachOnlyARecorder) {
  platform::impactOccurred(platform::ImpactStyle::light);  // nobody listens: nothing happens
  std::vector<platform::ImpactStyle> felt;
  {
    // The recorder listens for as long as it lives. The list is declared outside the block, so it
    // outlives the recorder and can be read afterwards.
    const platform::ScopedHapticsRecorder recorder([&](platform::ImpactStyle s) { felt.push_back(s); });
    platform::impactOccurred(platform::ImpactStyle::medium);
  }
  // The recorder is gone by now, so this one must not be added to the list.
  platform::impactOccurred(platform::ImpactStyle::heavy);
  EXPECT_THAT(felt, ElementsAre(platform::ImpactStyle::medium));
}

// A button that removes its own parent from inside its click handler.
TEST_F(ViewKitTest, AViewRemovedInItsOwnHandlerIsDeletedLater) {
  // Created with new because removal ends in deletion; a panel on the stack would be destroyed
  // twice.
  auto* panel = new QWidget(&window);
  auto* close = new QPushButton("close", panel);
  QObject::connect(close, &QPushButton::clicked, [panel] { platform::removeFromSuperview(panel); });
  panel->show();
  const QPointer<QWidget> watched(panel);
  QTest::mouseClick(close, Qt::LeftButton);
  // The click comes from a child of the panel, so deleting the panel at once would destroy the
  // button while its handler still runs. It is hidden and detached right away, and deleted when
  // the event loop comes round.
  ASSERT_FALSE(watched.isNull());
  EXPECT_FALSE(watched->isVisible());
  EXPECT_EQ(watched->parentWidget(), nullptr);
  settle();
  EXPECT_TRUE(watched.isNull());
}

TEST_F(ViewKitTest, AlphaIsAnOpacityEffectThatGoesAtFullOpacity) {
  QWidget view(&window);
  EXPECT_EQ(platform::viewAlpha(view), 1.0);
  platform::setViewAlpha(view, 0.3);
  EXPECT_DOUBLE_EQ(platform::viewAlpha(view), 0.3);
  // 2 counts as full opacity. The effect is then taken off the widget instead of staying on at 1,
  // and a view without an effect reads as 1.0, as the first check shows.
  platform::setViewAlpha(view, 2);
  EXPECT_EQ(view.graphicsEffect(), nullptr);
}

}  // namespace
