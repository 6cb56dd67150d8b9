// The zoomable image and the full-screen preview.
#include <gtest/gtest.h>

#include "View/ImageZoom.h"
#include "ViewsTest.h"

namespace vantelle {
namespace {

// A 1000 x 500 test picture: red left half, yellow right half, a white square in the middle.
QImage testPicture() {
  // Twice as wide as high, so a fitted copy is half as high as wide. The fills overlap and later
  // ones win, so the white square, centred on (500, 250), must be drawn last.
  QImage image(1000, 500, QImage::Format_ARGB32);
  image.fill(Qt::red);
  for (int y = 0; y < 500; ++y) {
    for (int x = 500; x < 1000; ++x) image.setPixelColor(x, y, Qt::yellow);
  }
  for (int y = 200; y < 300; ++y) {
    for (int x = 450; x < 550; ++x) image.setPixelColor(x, y, Qt::white);
  }
  return image;
}

TEST(ImageZoomGeometryTest, FitsTheImageToTheWidthAndCentresIt) {
  const ImageZoomGeometry geometry = imageZoomGeometry(QSizeF(1000, 500), QSizeF(390, 844), std::nullopt);
  // The default frame leaves 20 at the sides and 30 above and below: 390 - 40 = 350 and 844 - 60 =
  // 784. The height follows the image's ratio, 350 * 500 / 1000 = 175.
  EXPECT_EQ(geometry.frame, QRectF(20, 30, 350, 784));
  EXPECT_EQ(geometry.contentSize, QSizeF(350, 175));
  EXPECT_EQ(geometry.imageRect.size(), QSizeF(350, 175));
  EXPECT_EQ(geometry.imageRect.center(), QPointF(175, 392));
  // No image, or one without width: a content height of 0.
  EXPECT_EQ(imageZoomGeometry(QSizeF(), QSizeF(390, 844), std::nullopt).contentSize, QSizeF(350, 0));
  EXPECT_EQ(imageZoomGeometry(QSizeF(0, 300), QSizeF(390, 844), std::nullopt).contentSize, QSizeF(350, 0));
  // A frame passed in is used as given, without the margins.
  EXPECT_EQ(imageZoomGeometry(QSizeF(10, 10), QSizeF(390, 844), QRectF(0, 0, 100, 50)).frame, QRectF(0, 0, 100, 50));
  // Larger content fills its own area.
  EXPECT_EQ(keptCentre(QSizeF(350, 784), QSizeF(1050, 525)), QPointF(525, 392));
}

class ImageZoomTest : public views_test::ViewsTest {};

TEST_F(ImageZoomTest, ZoomsBetweenItsLimitsAndStaysCentred) {
  QWidget other(&rootView);
  other.show();
  ImageZoom* zoom = ImageZoom::show(testPicture(), rootView);
  EXPECT_EQ(rootView.children().indexOf(zoom), 0);  // below the other children
  EXPECT_EQ(zoom->geometry(), QRect(20, 30, 350, 784));
  EXPECT_EQ(zoom->contentSize(), QSizeF(350, 175));
  EXPECT_EQ(zoom->imageView()->size(), QSize(350, 175));
  // The exact top would be (784 - 175) / 2 = 304.5, which a widget's whole-pixel geometry cannot
  // hold, hence the half-pixel tolerance.
  const QPointF centre = QRectF(zoom->imageView()->geometry()).center();
  EXPECT_NEAR(centre.x(), 175, 0.5);
  EXPECT_NEAR(centre.y(), 392, 0.5);
  widget_test::saveScreenshot(window, "fitted");

  // Out-of-range scales are clamped, here to 3, and the content grows from the fitted size: 350 *
  // 3 by 175 * 3.
  zoom->setZoomScale(10);
  EXPECT_EQ(zoom->zoomScale(), 3);
  EXPECT_EQ(zoom->contentSize(), QSizeF(1050, 525));
  EXPECT_EQ(QRectF(zoom->imageView()->geometry()).center().x(), 525);
  EXPECT_NEAR(QRectF(zoom->imageView()->geometry()).center().y(), 392, 0.5);
  // The lower limit is 0.8, which gives 280 x 140, smaller than the frame on both axes and so
  // centred on both.
  zoom->setZoomScale(0.1);
  EXPECT_DOUBLE_EQ(zoom->zoomScale(), 0.8);
  EXPECT_EQ(zoom->imageView()->size(), QSize(280, 140));
  EXPECT_NEAR(QRectF(zoom->imageView()->geometry()).center().x(), 175, 0.5);

  ImageZoom* blank = ImageZoom::show(QImage(), rootView, QRectF(0, 0, 100, 100));
  EXPECT_EQ(blank->contentSize(), QSizeF(100, 0));
}

TEST_F(ImageZoomTest, ThePreviewClosesOnASingleTapAnywhere) {
  for (const QPoint tap : {QPoint(195, 422), QPoint(195, 10)}) {  // on the image, on the margin
    SingleImagePreview* preview = SingleImagePreview::show(testPicture(), rootView);
    // The guarded pointer turns null when the preview is destroyed, so the last check never
    // touches a deleted object.
    const QPointer<SingleImagePreview> alive(preview);
    int cancelled = 0;
    preview->cancel = [&] { ++cancelled; };
    if (tap.y() > 100) widget_test::saveScreenshot(window, "preview");
    // Dragging the image is no tap.
    widget_test::drag(window, tap, tap + QPoint(0, 40));
    EXPECT_EQ(cancelled, 0);
    widget_test::click(window, tap);
    EXPECT_EQ(cancelled, 1) << tap.y();
    EXPECT_TRUE(alive.isNull());
  }
}

}  // namespace
}  // namespace vantelle
