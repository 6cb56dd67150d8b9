/*
 * Checks the preview layer both as a converter and as a holder of state. Normalised camera points
 * must land at the right layer coordinates for the orientations and gravities tried, and
 * sublayers, superlayer and latest frame must be kept, with changes reported through one handler.
 * The conversions need no frame and no running session: the picture's proportions come from the
 * session's input, or from the layer itself when it has no session. Frames enter separately
 * through enqueue and come back upright from currentImage.
 */
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "platform/devices/CapturePreviewLayer.h"
#include "platform/devices/CaptureSession.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/media/PixelConversion.h"

namespace platform {
namespace {

// A session whose camera's sensor picture is `width` x `height` (landscape).
std::shared_ptr<CaptureSession> sessionWithSensor(int width, int height) {
  CaptureDeviceDescription description;
  description.formats = {{{width, height}, {{1, 30}}}};
  description.presets = {SessionPreset::hd1280x720};
  auto input = CaptureDeviceInput::make(std::make_shared<FakeCaptureDevice>(std::move(description)));
  auto session = CaptureSession::make();
  // The session gets no output and is not started, so the layer has to learn the sensor's size
  // from this input alone. std::get throws if make returned an Error.
  session->addInput(std::get<std::shared_ptr<CaptureDeviceInput>>(input));
  return session;
}

TEST(CapturePreviewLayer, DevicePointsLandWhereTheOrientationAndGravityShowThem) {
  // A 1920x1080 sensor shown upright is 1080 wide and 1920 tall: on a 390x844 layer, aspect-fill
  // scales by 844/1920 (width 474.75, 42.375 cut off each side), aspect-fit by 390/1080.
  const double fill = 844.0 / 1920;
  const double fit = 390.0 / 1080;
  // In portrait a device point (x, y) sits at (1 - y, x) of the upright picture. So (0.75, 0.75)
  // becomes (0.25, 0.75), and aspect-fill gives x = -42.375 + 0.25 * 474.75 = 76.3125 and y = 633.
  // Device (0, 0) gives x = 432.375, beyond the layer's 390: converted points are not clamped to
  // the visible part.
  const struct {
    VideoOrientation orientation;
    VideoGravity gravity;
    cv::Point2d device;
    cv::Point2d layer;
  } cases[] = {
      {VideoOrientation::portrait, VideoGravity::resizeAspectFill, {0.75, 0.75}, {(390 - 1080 * fill) / 2 + 0.25 * 1080 * fill, 0.75 * 844}},
      {VideoOrientation::portrait, VideoGravity::resizeAspectFill, {0, 0}, {(390 - 1080 * fill) / 2 + 1080 * fill, 0}},
      {VideoOrientation::portrait, VideoGravity::resizeAspect, {0.5, 0.5}, {195, 422}},
      {VideoOrientation::portrait, VideoGravity::resizeAspect, {1, 1}, {0, (844 - 1920 * fit) / 2 + 1920 * fit}},
      {VideoOrientation::portrait, VideoGravity::resize, {0.25, 0.5}, {0.5 * 390, 0.25 * 844}},
      {VideoOrientation::portraitUpsideDown, VideoGravity::resize, {0.25, 0.5}, {0.5 * 390, 0.75 * 844}},
      {VideoOrientation::landscapeRight, VideoGravity::resize, {0.25, 0.5}, {0.25 * 390, 0.5 * 844}},
      {VideoOrientation::landscapeLeft, VideoGravity::resize, {0.25, 0.5}, {0.75 * 390, 0.5 * 844}},
  };
  const auto layer = CapturePreviewLayer::make();
  layer->setFrame({0, 0, 390, 844});
  layer->setSession(sessionWithSensor(1920, 1080));
  for (const auto& c : cases) {
    layer->setOrientation(c.orientation);
    layer->setVideoGravity(c.gravity);
    const cv::Point2d point = layer->layerPointConverted(c.device);
    EXPECT_NEAR(point.x, c.layer.x, 1e-9) << c.device;
    EXPECT_NEAR(point.y, c.layer.y, 1e-9) << c.device;
  }
}

TEST(CapturePreviewLayer, WithoutASessionThePictureHasTheLayersShape) {
  const auto layer = CapturePreviewLayer::make();
  layer->setFrame({10, 20, 300, 600});
  layer->setVideoGravity(VideoGravity::resizeAspectFill);
  // The default orientation is portrait, so the result is (0.25 * 300, 0.75 * 600). The frame's
  // origin (10, 20) is not added, because results are in the layer's own coordinates.
  EXPECT_EQ(layer->layerPointConverted({0.75, 0.75}), cv::Point2d(75, 450));
}

TEST(CapturePreviewLayer, KeepsNamedShapesTheSessionsFrameAndItsPlace) {
  const auto layer = CapturePreviewLayer::make();
  int changes = 0;
  layer->setChangeHandler([&] { ++changes; });
  layer->addSublayer({"FOCUS", PreviewSublayer::Shape::rectangle, {0, 0, 50, 50}});
  layer->addSublayer({"AIPOINT", PreviewSublayer::Shape::ellipse, {10, 10, 12, 12}, LayerColor{1, 0, 0, 1},
                      LayerColor{1, 1, 1, 1}});
  ASSERT_EQ(layer->sublayers().size(), 2u);
  EXPECT_EQ(layer->sublayers()[1].name, "AIPOINT");
  EXPECT_EQ(layer->sublayers()[1].fillColor, (LayerColor{1, 0, 0, 1}));
  layer->attachToSuperlayer();
  EXPECT_TRUE(layer->hasSuperlayer());
  layer->removeFromSuperlayer();
  EXPECT_FALSE(layer->hasSuperlayer());
  // Two added sublayers, one attach and one removal: the handler runs once for each.
  EXPECT_EQ(changes, 4);

  // A landscape NV12 frame is shown upright: its top row becomes the right-hand column.
  cv::Mat landscape(4, 8, CV_8UC4, cv::Scalar(0, 0, 0, 255));
  landscape.row(0).setTo(cv::Scalar(255, 255, 255, 255));
  layer->enqueue(sampleBufferFrom(landscape, PixelFormat::nv12, {1, 30}), VideoOrientation::landscapeRight);
  EXPECT_EQ(changes, 5);
  const cv::Mat shown = layer->currentImage();
  ASSERT_EQ(shown.size(), cv::Size(4, 8));
  // The limits are loose because the trip through NV12 need not return exact white and black.
  EXPECT_GT(cv::mean(shown.col(3))[0], 200);
  EXPECT_LT(cv::mean(shown.col(0))[0], 60);
  ASSERT_TRUE(layer->currentFrame());
  EXPECT_EQ(layer->currentFrame()->orientation, VideoOrientation::landscapeRight);
}

}  // namespace
}  // namespace platform
