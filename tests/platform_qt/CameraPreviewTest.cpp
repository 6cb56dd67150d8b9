#include "platform/qt/CameraPreviewView.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform/media/SampleBuffer.h"
#include "widget_support/WidgetTest.h"

namespace {

using platform::CapturePreviewLayer;

// A portrait BGRA frame, red in its top half and blue in its bottom half.
platform::SampleBuffer splitFrame(int width, int height) {
  platform::SampleBuffer frame = platform::makeSampleBuffer(platform::PixelFormat::bgra, width, height, {});
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = frame.planes[0].data + y * frame.planes[0].bytesPerRow;
    for (int x = 0; x < width; ++x) {
      const bool top = y < height / 2;
      row[4 * x + 0] = top ? 0 : 255;  // blue
      row[4 * x + 1] = 0;
      row[4 * x + 2] = top ? 255 : 0;  // red
      row[4 * x + 3] = 255;
    }
  }
  return frame;
}

class CameraPreviewTest : public widget_test::WidgetTest {
 protected:
  CameraPreviewTest() {
    host.setGeometry(0, 0, 390, 844);
    host.show();
    layer->setFrame(cv::Rect2d(0, 0, 390, 694));
    layer->setBackgroundColor({0, 0, 0, 1});
  }

  QColor pixel(QPoint point) {
    widget_test::settle();
    return host.grab().toImage().pixelColor(point);
  }

  QWidget host{&window};
  std::shared_ptr<CapturePreviewLayer> layer = CapturePreviewLayer::make();
};

TEST_F(CameraPreviewTest, PaintsTheNewestFrameByGravityUnderTheHostsViews) {
  QWidget above(&host);
  above.show();
  platform::CameraPreviewView preview(host, layer);
  EXPECT_EQ(host.children().indexOf(&preview), 0);
  EXPECT_TRUE(layer->hasSuperlayer());
  EXPECT_EQ(preview.geometry(), QRect(0, 0, 390, 694));
  EXPECT_EQ(pixel({195, 100}), QColor(Qt::black));  // no frame yet: the background

  // A frame delivered on the camera's thread shows once the main queue has run.
  std::thread camera([&] { layer->enqueue(splitFrame(360, 640), platform::VideoOrientation::portrait); });
  camera.join();
  layer->setVideoGravity(platform::VideoGravity::resizeAspectFill);
  EXPECT_EQ(pixel({195, 100}), QColor(255, 0, 0));
  EXPECT_EQ(pixel({195, 600}), QColor(0, 0, 255));
  widget_test::saveScreenshot(host, "aspect_fill");

  // Fitted into a wide frame: black bars left and right.
  layer->setFrame(cv::Rect2d(0, 100, 390, 300));
  layer->setVideoGravity(platform::VideoGravity::resizeAspect);
  EXPECT_EQ(preview.geometry(), QRect(0, 0, 390, 694));  // on the main queue's next turn
  widget_test::settle();
  EXPECT_EQ(preview.geometry(), QRect(0, 100, 390, 300));
  EXPECT_EQ(pixel({20, 250}), QColor(Qt::black));
  EXPECT_EQ(pixel({195, 150}), QColor(255, 0, 0));

  // Named shapes over the picture, and hidden while the layer has no superlayer.
  layer->addSublayer({"AIPOINT", platform::PreviewSublayer::Shape::ellipse, cv::Rect2d(185, 140, 20, 20),
                      platform::LayerColor{0, 1, 0, 1}, std::nullopt, 1});
  EXPECT_EQ(pixel({195, 250}), QColor(0, 255, 0));
  widget_test::saveScreenshot(host, "fitted_with_dot");
  layer->removeFromSuperlayer();
  widget_test::settle();
  EXPECT_FALSE(preview.isVisible());
}

TEST_F(CameraPreviewTest, ChangesAfterTheViewIsGoneDoNothing) {
  {
    platform::CameraPreviewView preview(host, layer);
    layer->enqueue(splitFrame(36, 64), platform::VideoOrientation::portrait);
  }
  layer->enqueue(splitFrame(36, 64), platform::VideoOrientation::portrait);
  widget_test::settle();  // the refresh posted before the view went finds it gone
  SUCCEED();
}

}  // namespace
