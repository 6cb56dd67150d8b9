/*
 * Drives StitchCamera from start to screen with fake devices and hand-run queues, so each frame
 * and callback happens at a known point. The fixture starts a camera, pushes frames from the wide
 * device and drains the camera queues, then the main queue, where deliveries reach a recording
 * delegate. The tests then compare the recorded buffers, photos, preview area and device settings
 * with worked values. Nothing moves until a queue is drained, so an expectation is only meaningful
 * after settle() or frames().
 */
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "Tools/StitchCamera.h"
#include "Utils/Constants.h"
#include "cameras/VirtualCameras.h"

namespace vantelle {
namespace {

using platform::CaptureDeviceType;
using platform::FakeCaptureDevice;

// One delivery to the screen.
struct Delivery {
  // The preview picture: 360x640, four channels (BGRA).
  cv::Mat pixelBuffer;
  // The same picture in three channels (BGR).
  cv::Mat scaledImage;
  // Empty unless this delivery carries a requested shot.
  cv::Mat artwork;
};

// Records deliveries in arrival order. Copying a cv::Mat shares its pixels instead of duplicating
// them, so the checks see the very buffers that were sent.
class Screen final : public StitchCameraProxy {
 public:
  std::vector<Delivery> deliveries;
  void startFailed() override {}
  void didFetchDataOutputSampleBuffer(const cv::Mat& pixelBuffer, const cv::Mat& scaledImage, const cv::Mat& artwork) override {
    deliveries.push_back({pixelBuffer, scaledImage, artwork});
  }
};

// The area keeps the ratio height / width and starts at the origin. It takes the full width if the
// resulting height fits, otherwise the full height. On 768x1024 the full width would need 768 * 16
// / 9 = 1365 points, more than 1024, so the width becomes 1024 * 9 / 16 = 576.
TEST(PreviewArea, FillsTheScreensWidthOrHeightAtTheLimitRatio) {
  const struct {
    cv::Size2d screen;
    double ratio;
    cv::Rect2d area;
  } cases[] = {
      {{390, 844}, 16.0 / 9, {0, 0, 390, 390 * (16.0 / 9)}},
      {{768, 1024}, 16.0 / 9, {0, 0, 576, 1024}},
      {{390, 844}, 3, {0, 0, 844 / 3.0, 844}},
      {{390, 844}, 1, {0, 0, 390, 390}},
  };
  for (const auto& c : cases) EXPECT_EQ(previewAreaFor(c.screen, c.ratio), c.area) << c.screen << " " << c.ratio;
}

class StitchCameraTest : public test::VirtualCamerasTest {
 protected:
  std::shared_ptr<Screen> screen = std::make_shared<Screen>();
  std::shared_ptr<StitchCamera> camera;

  // Makes a new camera each time, so a test can call it repeatedly. The delegate has to be set
  // before start(), and settle() runs the queued part of the start before the caller checks
  // anything.
  void start(bool isMix = false) {
    camera = StitchCamera::make();
    camera->setDelegate(screen);
    camera->start({20, cv::Size2d(1280, 720)}, isMix, 16.0 / 9);
    settle();
  }

  // Delivers `count` frames from the wide camera and lets the queues run.
  void frames(int count) {
    // Frame i carries the time i/20 s. The camera queues are drained after each frame, but the
    // main queue only once at the end, so all deliveries of one call reach the screen together.
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(wide->deliverFrame({i, 20}));
      queues->drain();
    }
    main->drain();
  }
};

TEST_F(StitchCameraTest, EveryFifthFrameReachesTheScreenAsAPaddingFree360x640Buffer) {
  wide->setColor(0, 0, 255);  // pure red
  // A 720-pixel BGRA row has 2880 bytes and takes 3072 at this alignment. Copying rows without
  // regard to the stride would skew the picture.
  wide->setRowAlignment(256);  // the camera's rows are padded
  start();
  ASSERT_TRUE(camera->previewLayer());
  EXPECT_TRUE(camera->captureSession()->isRunning());
  EXPECT_EQ(camera->previewArea(), (cv::Rect2d(0, 0, 390, 390 * (16.0 / 9))));
  // The device format stays landscape; the portrait orientation of the stream is what turns frames
  // into 720x1280.
  EXPECT_EQ(wide->activeFormatDimensions(), (platform::VideoDimensions{1280, 720}));
  EXPECT_EQ(wide->activeVideoMinFrameDuration(), (platform::MediaTime{1, 20}));
  EXPECT_EQ(wide->streamRequest().orientation, platform::VideoOrientation::portrait);

  frames(4);
  EXPECT_TRUE(screen->deliveries.empty());
  // This call begins again at time 0, so the fifth frame is found by counting arrivals, not from
  // timestamps.
  frames(1);
  ASSERT_EQ(screen->deliveries.size(), 1u);
  const Delivery& delivery = screen->deliveries[0];
  ASSERT_EQ(delivery.pixelBuffer.size(), cv::Size(360, 640));
  ASSERT_EQ(delivery.pixelBuffer.type(), CV_8UC4);
  EXPECT_TRUE(delivery.pixelBuffer.isContinuous());
  // Channel order is blue, green, red, alpha: opaque red. NORM_INF is the largest single
  // difference, so 0 means that every pixel matches.
  const cv::Mat expected(640, 360, CV_8UC4, cv::Scalar(0, 0, 255, 255));
  EXPECT_EQ(cv::norm(delivery.pixelBuffer, expected, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(delivery.scaledImage, cv::Mat(640, 360, CV_8UC3, cv::Scalar(0, 0, 255)), cv::NORM_INF), 0);
  EXPECT_TRUE(delivery.artwork.empty());
}

TEST_F(StitchCameraTest, ARequestedShotTravelsOnceAtFullResolution) {
  start();
  camera->takePhoto();  // before the first delivery: the first one carries it
  camera->takePhoto();
  frames(5);
  camera->takePhoto();
  camera->takePhoto();
  // Ten frames make two deliveries. The two requests above merge into one, so the first of these
  // carries the photo and the second none.
  frames(10);
  ASSERT_EQ(screen->deliveries.size(), 3u);
  ASSERT_FALSE(screen->deliveries[0].artwork.empty());
  EXPECT_EQ(screen->deliveries[0].artwork.size(), cv::Size(720, 1280));
  EXPECT_EQ(screen->deliveries[0].artwork.type(), CV_8UC3);
  EXPECT_FALSE(screen->deliveries[1].artwork.empty());
  EXPECT_TRUE(screen->deliveries[2].artwork.empty());

  // A shot whose delivery finds the screen gone is not carried over to the next screen.
  camera->takePhoto();
  // Written out instead of calling frames(), which would drain the main queue: the delivery must
  // still be waiting there when the screen goes away.
  for (int i = 0; i < 5; ++i) {
    wide->deliverFrame({i, 20});
    queues->drain();
  }
  screen.reset();
  main->drain();
  screen = std::make_shared<Screen>();
  camera->setDelegate(screen);
  frames(5);
  ASSERT_EQ(screen->deliveries.size(), 1u);
  EXPECT_TRUE(screen->deliveries[0].artwork.empty());
}

// In mix mode a shot needs no further video frame: settling the queues is enough to bring a second
// delivery, holding both the small preview picture and the full-size photo.
TEST_F(StitchCameraTest, MixModeShotsAreStillsWithTheirCrop) {
  start(true);
  frames(5);
  camera->takePhoto();
  settle();
  ASSERT_EQ(screen->deliveries.size(), 2u);
  EXPECT_TRUE(screen->deliveries[0].artwork.empty());
  EXPECT_EQ(screen->deliveries[1].pixelBuffer.size(), cv::Size(360, 640));
  EXPECT_EQ(screen->deliveries[1].artwork.size(), cv::Size(720, 1280));
}

TEST_F(StitchCameraTest, AStartThatCannotBeCompletedLeavesNoPreviewAndNoSession) {
  platform::CaptureDeviceDescription noBgra;
  noBgra.formats = {{{1280, 720}, {{1, 30}}}};
  noBgra.presets = {platform::SessionPreset::hd1280x720};
  noBgra.pixelFormats = {platform::PixelFormat::nv12};
  // Copied from the description above, so the size and preset stay usable and only the missing
  // photo support can stop the start.
  platform::CaptureDeviceDescription noStills = noBgra;
  noStills.pixelFormats = {platform::PixelFormat::bgra};
  noStills.supportsPhotoCapture = false;
  const auto refusing = FakeCaptureDevice::standard(CaptureDeviceType::builtInWideAngleCamera);
  refusing->setInputRefusal(platform::Error{"AVFoundationErrorDomain", -11852, "Cannot Use Camera"});
  const struct {
    const char* name;
    std::vector<std::shared_ptr<platform::CaptureDevice>> devices;
    bool isMix;
  } cases[] = {
      {"only an ultra-wide camera", {ultraWide}, false},
      {"no camera at all", {}, false},
      {"an input the camera refuses", {refusing}, false},
      {"a camera without BGRA frames", {std::make_shared<FakeCaptureDevice>(noBgra)}, false},
      {"mix mode on a camera without stills", {std::make_shared<FakeCaptureDevice>(noStills)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before start(), which looks for its camera among the installed devices.
    installCameras(c.devices);
    start(c.isMix);
    EXPECT_FALSE(camera->previewLayer());
    EXPECT_FALSE(camera->previewArea());
    EXPECT_FALSE(camera->captureSession()->isRunning());
  }
}

TEST_F(StitchCameraTest, ExposureBiasStaysWithinTheCamerasRange) {
  start();
  camera->changeExposure(-2.5f);
  EXPECT_EQ(wide->exposureTargetBias(), -2.5f);
  // Beyond the limit, so the bias ends at the camera's maximum of 8. When the configuration lock
  // is refused below, the bias keeps that value instead of moving to 1.
  camera->changeExposure(20);
  EXPECT_EQ(wide->exposureTargetBias(), 8.0f);
  wide->setLockRefusal(platform::Error{"AVFoundationErrorDomain", -11852, "Cannot Use Camera"});
  camera->changeExposure(1);
  EXPECT_EQ(wide->exposureTargetBias(), 8.0f);
}

TEST_F(StitchCameraTest, ATabletScreenGetsANarrowerFullHeightArea) {
  Constants::setMainScreenSize(768, 1024);
  start();
  // Set back before the check, so the expected area can only be the one worked out during start(),
  // and later tests find the usual screen size.
  Constants::setMainScreenSize(390, 844);
  EXPECT_EQ(camera->previewArea(), (cv::Rect2d(0, 0, 576, 1024)));
}

}  // namespace
}  // namespace vantelle
