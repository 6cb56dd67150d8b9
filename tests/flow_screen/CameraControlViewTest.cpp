// The flow capture's control column: geometry, selection and taps.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "StitchModules/Views/StitchFlowCameraControlView.h"
#include "views/ViewsTest.h"

namespace vantelle {
namespace {

// Writes down the column's taps.
class TapLog final : public StitchFlowCameraControlDelegate {
 public:
  // One entry per tap in order of arrival, so a single comparison proves both which buttons
  // reported and in what sequence.
  std::vector<std::string> taps;
  void cameraControlViewDidTapBrightness(StitchFlowCameraControlView&) override { taps.push_back("brightness"); }
  void cameraControlViewDidTapTorch(StitchFlowCameraControlView&) override { taps.push_back("torch"); }
  void cameraControlView(StitchFlowCameraControlView& view, ZoomType zoom) override {
    // The column shows the new choice before the delegate hears of it.
    taps.push_back("zoom " + std::to_string(static_cast<int>(zoom)) + " shown " +
                   std::to_string(static_cast<int>(view.currentZoomType())));
  }
};

class CameraControlViewTest : public views_test::ViewsTest {
 protected:
  StitchFlowCameraControlView& column(bool ultraWide) {
    auto* view = new StitchFlowCameraControlView(ultraWide, &rootView);
    // The 36 is the column's width and the 20 its gap to the right in a 390 by 844 layout, so x is
    // 334. The height follows the number of choices: two give 166 and y 339, three give 202 and y
    // 321.
    view->move(390 - 20 - 36, (844 - view->height()) / 2);
    // The column does not keep its delegate alive. The fixture's pointer does, and the taps test
    // relies on that when it resets the log.
    view->setDelegate(log);
    view->show();
    widget_test::settle();
    return *view;
  }
  // Clicks the centre of `widget` through the window.
  void tap(QWidget& widget) {
    widget_test::click(window, widget.mapTo(&window, widget.rect().center()));
    widget_test::settle();
  }

  std::shared_ptr<TapLog> log = std::make_shared<TapLog>();
};

TEST_F(CameraControlViewTest, ContainerHoldsOneRowPerChoice) {
  const struct {
    bool ultraWide;
    // Each choice takes a row of 36: a button 32 high with 2 above and 2 below. Two rows make 72,
    // three make 108.
    int containerHeight;
    std::vector<ZoomType> choices;
  } cases[] = {{false, 72, {ZoomType::wide, ZoomType::telephoto}},
               {true, 108, {ZoomType::ultraWide, ZoomType::wide, ZoomType::telephoto}}};
  for (const auto& c : cases) {
    StitchFlowCameraControlView& view = column(c.ultraWide);
    EXPECT_EQ(view.supportedZoomTypes(), c.choices);
    EXPECT_EQ(view.brightnessButton()->geometry(), QRect(2, 0, 32, 32));
    EXPECT_EQ(view.torchButton()->geometry(), QRect(2, 44, 32, 32));
    EXPECT_EQ(view.zoomContainerView()->geometry(), QRect(0, 94, 36, c.containerHeight));
    EXPECT_EQ(view.height(), 94 + c.containerHeight) << "the container ends the column";
    EXPECT_EQ(view.zoomButton(c.choices.front())->geometry().top(), 2);
    // QRect::bottom() is top + height - 1, so 1 is added to get the real edge. With three choices
    // the last button starts at 74 and ends at 106, which is 108 - 2.
    EXPECT_EQ(view.zoomButton(c.choices.back())->geometry().bottom() + 1, c.containerHeight - 2);
    EXPECT_EQ(view.currentZoomType(), ZoomType::wide);
    EXPECT_TRUE(view.zoomButton(ZoomType::wide)->isSelected());
    EXPECT_DOUBLE_EQ(view.currentZoomFactor(), 1.0);
    widget_test::saveScreenshot(rootView, c.ultraWide ? "column_ultra_wide" : "column_two_choices");
    // The column goes before the next one is made, so the two never overlap in the next
    // screenshot.
    delete &view;
  }
  // Wide moves to the second row once ultra wide is offered: 36 + 2 = 38.
  EXPECT_EQ(column(true).zoomButton(ZoomType::wide)->geometry().top(), 38);
}

TEST_F(CameraControlViewTest, TapsReachTheDelegateAndTheChoiceInForceIsIgnored) {
  StitchFlowCameraControlView& view = column(true);
  tap(*view.zoomButton(ZoomType::wide));
  EXPECT_TRUE(log->taps.empty()) << "wide is in force";
  tap(*view.brightnessButton());
  tap(*view.torchButton());
  tap(*view.zoomButton(ZoomType::telephoto));
  // The ignored tap on wide left no entry. A column that told its delegate before updating itself
  // would log the old choice after "shown".
  EXPECT_EQ(log->taps, (std::vector<std::string>{"brightness", "torch", "zoom 2 shown 2"}));
  EXPECT_TRUE(view.zoomButton(ZoomType::telephoto)->isSelected());
  EXPECT_FALSE(view.zoomButton(ZoomType::wide)->isSelected());
  // The pulse runs on virtual time, so the clock has to move past it before the button's geometry
  // is read.
  mainQueue->advance(std::chrono::seconds(1));
  widget_test::settle();
  EXPECT_EQ(view.zoomButton(ZoomType::telephoto)->geometry(), QRect(2, 74, 32, 32)) << "the pulse ends at rest";
  widget_test::saveScreenshot(rootView, "column_telephoto");

  view.zoomButtonTapped(7);  // no such choice
  log.reset();               // the delegate is gone: taps change nothing
  tap(*view.zoomButton(ZoomType::ultraWide));
  EXPECT_EQ(view.currentZoomType(), ZoomType::telephoto);
}

TEST_F(CameraControlViewTest, AChoiceTheColumnDoesNotOfferChangesNothing) {
  StitchFlowCameraControlView& view = column(false);
  EXPECT_EQ(view.zoomButton(ZoomType::ultraWide), nullptr);
  // With no ultra wide button to mark, the request must leave both the current type and the
  // selected button as they were.
  view.selectZoom(ZoomType::ultraWide, false);
  EXPECT_EQ(view.currentZoomType(), ZoomType::wide);
  EXPECT_TRUE(view.zoomButton(ZoomType::wide)->isSelected());
  view.selectZoom(ZoomType::telephoto, false);
  EXPECT_EQ(view.currentZoomType(), ZoomType::telephoto);
  EXPECT_FALSE(view.zoomButton(ZoomType::wide)->isSelected());
}

}  // namespace
}  // namespace vantelle
