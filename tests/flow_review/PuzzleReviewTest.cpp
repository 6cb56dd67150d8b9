// The images tab: the panorama and the keyframes, their thumbnails and the zoom.
#include <QListView>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "ReviewFiles.h"
#include "ReviewTest.h"
#include "StitchModules/Controllers/StitchFlowPuzzleController.h"
#include "StitchModules/Controllers/ThumbCell.h"
#include "foundation/TempFolder.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/Layer.h"
#include "platform/qt/ScrollView.h"

namespace vantelle {
namespace {

using review_test::keyframeColor;
using review_test::panoramaColor;
using review_test::reducedColor;

// A tab of 12 keyframes as a child of the root screen, in the frame the container gives it.
class PuzzleReviewTest : public review_test::ReviewTest {
 protected:
  // The geometry is the one ReviewContainerTest expects the container to give the tab, so sizes
  // and click points here match it. The capture has no video, since `setImages` takes none. The
  // final settle lets queued work run before a test looks at pixels.
  PuzzleReviewTest() {
    const FlowReviewCapture capture = review_test::writeCapture(folder.path(), 12, std::nullopt);
    tab->setImages(capture.takeImages, capture.compressedImages, capture.panoramaPath);
    root->addChild(tab);
    tab->view()->setParent(&rootView);
    tab->view()->setGeometry(0, 97, 390, 663);
    tab->view()->show();
    widget_test::settle();
  }

  QListView& row() const { return *tab->collectionView(); }
  QModelIndex item(int i) const { return row().model()->index(i, 0); }
  bool bordered(int i) const { return item(i).data(ThumbListModel::isSelectRole).toBool(); }
  // Asks the model and not the drawn cells, so keyframes scrolled out of sight count too; a `true`
  // adds 1.
  int borderedCells() const {
    int count = 0;
    for (int i = 0; i < row().model()->rowCount(); ++i) count += bordered(i);
    return count;
  }
  // The border's width, and whether it shows over the picture.
  double panoramaBorder() const { return platform::Layer::of(*tab->mosaicBorder()).borderWidth(); }
  // One pixel in from the left edge lies inside the border, which is 2 wide. If the picture were
  // drawn over the border, this would read the panorama's green instead of white.
  bool panoramaEdgeIsWhite() const { return views_test::near(pixel(*tab->mosaicPreview(), {1, 48}), Qt::white, 8); }

  // The colour in the middle of the large view, and in the middle of cell `i`'s picture.
  QColor largeViewColor() const { return pixel(*tab->scrollView(), tab->scrollView()->rect().center()); }
  // Reads the viewport 20 below the cell's centre, at y 68 of 96. `visualRect` follows the scroll
  // position, so the cell must be in view.
  QColor cellColor(int i) const {
    const QRectF cell = ThumbCell::cellRect(row().visualRect(item(i)));
    return pixel(*row().viewport(), cell.center().toPoint() + QPoint(0, 20));
  }

  void tapCell(int i) { clickAt(*row().viewport(), ThumbCell::cellRect(row().visualRect(item(i))).center().toPoint()); }
  void tapPanorama() { clickCentre(*tab->mosaicPreview()); }

  platform::test::TempFolder folder;
  std::shared_ptr<StitchFlowPuzzleController> tab = platform::makeScreen<StitchFlowPuzzleController>();
};

TEST_F(PuzzleReviewTest, TwelveNumberedKeyframesUnderThePanorama) {
  ASSERT_EQ(row().model()->rowCount(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(item(i).data(Qt::DisplayRole).toInt(), i + 1);
  EXPECT_EQ(borderedCells(), 0);
  EXPECT_EQ(panoramaBorder(), 2);
  EXPECT_TRUE(panoramaEdgeIsWhite());
  // No selected index stands for the panorama.
  EXPECT_EQ(tab->selectedIndexPath(), std::nullopt);
  EXPECT_TRUE(views_test::near(largeViewColor(), panoramaColor(), 8));

  // 56 x 96 cells 8 apart, pictured from the reduced copies.
  EXPECT_EQ(row().visualRect(item(1)).left() - row().visualRect(item(0)).left(), 64);
  EXPECT_EQ(ThumbCell::cellRect(row().visualRect(item(0))).size(), QSizeF(56, 96));
  // The hues of a reduced copy and its full-size picture are 180 apart, for keyframe 0 that is 180
  // against 0, so a cell filled from the wrong file would fail.
  EXPECT_TRUE(views_test::near(cellColor(0), reducedColor(0), 8)) << cellColor(0).name().toStdString();
  EXPECT_TRUE(views_test::near(cellColor(3), reducedColor(3), 8)) << cellColor(3).name().toStdString();
  widget_test::saveScreenshot(*tab->view(), "panorama_shown");
}

TEST_F(PuzzleReviewTest, AKeyframeThenTheSameAgainAfterZoomingThenThePanorama) {
  // Zoomed before the tap, so that the 1 expected below shows that selecting another picture
  // resets the zoom.
  tab->scrollView()->setZoomScale(2);
  tapCell(2);
  EXPECT_EQ(tab->selectedIndexPath(), 2);
  EXPECT_EQ(tab->scrollView()->zoomScale(), 1);
  EXPECT_TRUE(views_test::near(largeViewColor(), keyframeColor(2), 8)) << largeViewColor().name().toStdString();
  EXPECT_EQ(panoramaBorder(), 0);
  EXPECT_FALSE(panoramaEdgeIsWhite());
  EXPECT_TRUE(bordered(2));
  EXPECT_EQ(borderedCells(), 1);
  widget_test::saveScreenshot(*tab->view(), "keyframe_3");

  // A second tap on keyframe 2 must leave this zoom alone, unlike the first tap, which went back
  // to 1.
  tab->scrollView()->setZoomScale(2.5);
  tapCell(2);
  EXPECT_EQ(tab->scrollView()->zoomScale(), 2.5) << "selecting the shown keyframe changes nothing";
  EXPECT_EQ(borderedCells(), 1);
  widget_test::saveScreenshot(*tab->view(), "keyframe_3_zoomed");

  tapPanorama();
  EXPECT_EQ(tab->selectedIndexPath(), std::nullopt);
  EXPECT_EQ(tab->scrollView()->zoomScale(), 1);
  EXPECT_TRUE(views_test::near(largeViewColor(), panoramaColor(), 8));
  EXPECT_EQ(panoramaBorder(), 2);
  EXPECT_EQ(borderedCells(), 0);
}

TEST_F(PuzzleReviewTest, DraggingScrollsTheRowAndSelectsNothing) {
  // Twelve cells take 12 * 56 + 11 * 8 = 760, well over the tab's width of 390, so the row can
  // scroll the 220 used here without reaching its end.
  const QPoint from = row().viewport()->mapTo(&window, QPoint(250, 48));
  widget_test::drag(window, from, from - QPoint(200, 0));
  EXPECT_EQ(row().horizontalScrollBar()->value(), 200);
  const QPoint inCell =
      row().viewport()->mapTo(&window, ThumbCell::cellRect(row().visualRect(item(5))).center().toPoint());
  // The press lands on keyframe 5, but moving by 20 makes it a scroll: 200 + 20 = 220, and no
  // selection follows the release.
  widget_test::drag(window, inCell, inCell - QPoint(20, 0));
  EXPECT_EQ(row().horizontalScrollBar()->value(), 220);
  EXPECT_EQ(tab->selectedIndexPath(), std::nullopt);
  tapCell(5);
  EXPECT_EQ(tab->selectedIndexPath(), 5);
  widget_test::saveScreenshot(*tab->view(), "row_scrolled");
}

TEST_F(PuzzleReviewTest, ZoomStaysBetweenOneAndFourTimes) {
  platform::ZoomView& zoom = *tab->scrollView();
  // Values outside the range are clamped, 10 to 4 and 0.2 to 1. The image view itself grows with
  // the zoom, so its width shows that the scale was applied as well as stored.
  zoom.setZoomScale(10);
  EXPECT_EQ(zoom.zoomScale(), 4);
  EXPECT_EQ(tab->mainImageView()->width(), 4 * zoom.width());
  zoom.setZoomScale(0.2);
  EXPECT_EQ(zoom.zoomScale(), 1);
  EXPECT_EQ(tab->mainImageView()->size(), zoom.size()) << "at zoom 1 the image fills the scroll view";
}

}  // namespace
}  // namespace vantelle
