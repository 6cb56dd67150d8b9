// The video screen's camera, engine set-up and per-frame pipeline, without widgets: frames of a fake
// camera in virtual time through the model into a fake engine.
#include <algorithm>

#include <gtest/gtest.h>

#include "Utils/LocalizationHelper.h"
#include "Utils/PlaceholderText.h"
#include "video_screen/VideoScreenTest.h"

namespace vantelle::test {
namespace {

std::string text(std::string_view key) { return LocalizationHelper::shared().localizedString(key); }

using VideoScreenFrames = VideoScreenTest;

TEST_F(VideoScreenFrames, ATaskTracksEveryThirdFrameAndNothingBefore) {
  open();
  ASSERT_TRUE(camera->isStreaming());
  EXPECT_EQ(camera->streamRequest().pixelFormat, platform::PixelFormat::nv12);
  deliverFrames(6);
  EXPECT_EQ(engine->record().tracks, 0) << "no task yet";
  EXPECT_FALSE(display.controls.guideDrawVisible);

  model->didStartTakePhoto();
  EXPECT_TRUE(display.controls.guideDrawVisible);
  std::vector<int> tracked;
  for (int frame = 1; frame <= 9; ++frame) {
    const int before = engine->record().tracks;
    deliverFrames(1);
    if (engine->record().tracks > before) tracked.push_back(frame);
  }
  EXPECT_EQ(tracked, (std::vector<int>{3, 6, 9}));
  EXPECT_EQ(display.drawn.size(), 3u) << "each tracked status reaches the guide drawing";
}

TEST_F(VideoScreenFrames, APaddedFrameIsPackedRowByRowAndAFrameOfAnotherSizeIsDropped) {
  camera->setRowAlignment(2048);  // 1280 pixels in rows of 2048 bytes
  camera->setColor(40, 160, 220);
  open();
  model->didStartTakePhoto();
  deliverFrames(3);
  const FakeVideoEngine::Record record = engine->record();
  ASSERT_EQ(record.tracks, 1);
  ASSERT_EQ(record.lastFrame.size(), 1280u * 720 * 3 / 2);
  // A solid colour: every luma byte alike, every chroma pair alike; padding would show as zeros.
  const std::uint8_t luma = record.lastFrame.front();
  EXPECT_GT(luma, 16);
  EXPECT_TRUE(std::all_of(record.lastFrame.begin(), record.lastFrame.begin() + 1280 * 720,
                          [&](std::uint8_t y) { return y == luma; }));
  for (std::size_t i = 1280 * 720; i < record.lastFrame.size(); i += 2) {
    ASSERT_EQ(record.lastFrame[i], record.lastFrame[1280 * 720]) << "Cb at " << i;
    ASSERT_EQ(record.lastFrame[i + 1], record.lastFrame[1280 * 720 + 1]) << "Cr at " << i;
  }

  ASSERT_FALSE(camera->lockForConfiguration());
  camera->setActiveFormat(camera->formats()[1]);  // 1920x1080
  camera->unlockForConfiguration();
  deliverFrames(6);
  EXPECT_EQ(engine->record().tracks, 1) << "frames of another size than the engine's are dropped";
  camera->lockForConfiguration();
  camera->setActiveFormat(camera->formats()[0]);
  camera->unlockForConfiguration();
  deliverFrames(3);
  EXPECT_EQ(engine->record().tracks, 2);
}

TEST_F(VideoScreenFrames, TheEngineIsSetUpForTheFramesTheCameraDelivers) {
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<platform::CaptureDevice>> cameras;
    bool wideAngle;
    std::string expectedCamera;
    std::int32_t previewWidth;
    std::int32_t previewHeight;
  };
  const auto standard = platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInWideAngleCamera, "4k");
  const auto ultraWide =
      platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInUltraWideCamera, "ultra");
  const Case cases[] = {
      {"neither 4K nor 1080p: 720p", {camera}, false, "hd", 720, 1280},
      {"4K when the camera takes it", {standard}, false, "4k", 2160, 3840},
      {"ultra-wide asked for and present", {standard, ultraWide}, true, "ultra", 2160, 3840},
      {"ultra-wide asked for, none present", {camera}, true, "hd", 720, 1280},
      {"ultra-wide not asked for", {standard, ultraWide}, false, "4k", 2160, 3840},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installCameras(c.cameras);
    engine = std::make_shared<FakeVideoEngine>();
    VideoScreenSettings settings;
    settings.isVideoWideAngle = c.wideAngle;
    open(settings);
    ASSERT_TRUE(model->session());
    EXPECT_TRUE(model->session()->isRunning());
    EXPECT_EQ(model->session()->videoDevice()->uniqueID(), c.expectedCamera);
    EXPECT_EQ(model->previewLayer()->session(), model->session());
    EXPECT_EQ(model->previewLayer()->videoGravity(), platform::VideoGravity::resizeAspectFill);
    const FakeVideoEngine::Record record = engine->record();
    ASSERT_EQ(record.inits.size(), 1u);
    EXPECT_EQ(record.frees, 1) << "freed before it is set up";
    const FakeVideoEngine::Init& init = record.inits[0];
    EXPECT_EQ(init.previewWidth, c.previewWidth);
    EXPECT_EQ(init.previewHeight, c.previewHeight);
    EXPECT_FALSE(init.withGyroscope);
    EXPECT_TRUE(init.withGravity);
    EXPECT_EQ(init.panoWidth, 2000);
    EXPECT_EQ(init.panoHeight, 2000);
    EXPECT_EQ(init.configWidth, 180);
    EXPECT_EQ(init.configHeight, 320);
    model->viewDidDisappear();
    settle();
  }
}

TEST_F(VideoScreenFrames, TheCameraWaitsForAccess) {
  struct Case {
    platform::AuthorizationStatus status;
    bool grant;
    bool setUp;
  };
  using platform::AuthorizationStatus;
  for (const Case c : {Case{AuthorizationStatus::authorized, false, true}, Case{AuthorizationStatus::notDetermined, true, true},
                       Case{AuthorizationStatus::notDetermined, false, false}, Case{AuthorizationStatus::denied, true, false},
                       Case{AuthorizationStatus::restricted, true, false}}) {
    SCOPED_TRACE(static_cast<int>(c.status));
    installCameras({camera}, c.status, c.grant);
    engine = std::make_shared<FakeVideoEngine>();
    open();
    EXPECT_EQ(model->session() != nullptr, c.setUp);
    EXPECT_EQ(engine->record().inits.size(), c.setUp ? 1u : 0u);
  }
}

TEST_F(VideoScreenFrames, WithoutACameraOrItsInputNothingIsSetUp) {
  installCameras({});
  open();
  EXPECT_FALSE(model->session());
  EXPECT_TRUE(engine->record().inits.empty());

  installCameras({camera});
  camera->setInputRefusal(platform::Error{"AVFoundationErrorDomain", -11852, "Cannot use the camera"});
  open();
  EXPECT_FALSE(model->session());
  EXPECT_TRUE(engine->record().inits.empty());
}

TEST_F(VideoScreenFrames, SetUpCodesFromTwoHundredRaiseAnAlert) {
  struct Case {
    int code;
    std::optional<std::string> message;
  };
  for (const Case& c : {Case{0, std::nullopt}, Case{150, std::nullopt}, Case{203, "engine text 203"},
                        Case{302, fillPlaceholders(text("system_error"), {"engine text 302"})}}) {
    SCOPED_TRACE(c.code);
    display.alerts.clear();
    engine = std::make_shared<FakeVideoEngine>();
    engine->answerInit(c.code);
    open();
    ASSERT_EQ(display.alerts.size(), c.message ? 1u : 0u);
    if (!c.message) continue;
    const VideoAlert& alert = display.alerts[0];
    EXPECT_EQ(alert.message, *c.message);
    ASSERT_TRUE(alert.left);
    EXPECT_EQ(alert.left->title, text("confirm"));
    EXPECT_EQ(alert.left->color, AlertTitleColor::blue);
    EXPECT_FALSE(alert.right);
  }
}

TEST_F(VideoScreenFrames, TheStartButtonFollowsTheTiltUntilATaskRuns) {
  open();
  platform::DeviceMotion sample;
  sample.gravity = {0.1, -0.9, -0.2};
  motion->setMotion(sample);
  display.upright = false;
  main->advance(std::chrono::milliseconds(20));
  EXPECT_GT(display.sensorChecks, 0);
  EXPECT_FALSE(display.controls.startButtonEnabled);
  EXPECT_EQ(display.controls.startButtonImage, "disable");
  EXPECT_GT(engine->record().sensorUpdates, 0) << "every sample reaches the engine";

  display.upright = true;
  main->advance(std::chrono::milliseconds(20));
  EXPECT_TRUE(display.controls.startButtonEnabled);
  EXPECT_EQ(display.controls.startButtonImage, "record");

  model->didStartTakePhoto();
  display.upright = false;
  const int checks = display.sensorChecks;
  main->advance(std::chrono::milliseconds(20));
  EXPECT_EQ(display.sensorChecks, checks) << "a running task is not tilt-checked";
  EXPECT_TRUE(display.controls.startButtonEnabled);
}

TEST_F(VideoScreenFrames, WithoutAMagnetometerThereIsNoMotion) {
  motion->setAvailability({true, true, false});
  open();
  motion->setMotion({});
  display.upright = false;
  main->advance(std::chrono::milliseconds(50));
  EXPECT_EQ(display.sensorChecks, 0);
  EXPECT_EQ(engine->record().sensorUpdates, 0);
  EXPECT_TRUE(display.controls.startButtonEnabled);
}

TEST_F(VideoScreenFrames, StatusesShowAsDrawingAndHints) {
  open();
  model->didStartTakePhoto();
  engine->queueStatuses({lostStatus(), trackedStatus(0), trackedStatus(106)});
  deliverFrames(9);
  ASSERT_EQ(display.drawn.size(), 3u);
  EXPECT_EQ(display.drawn[0], lostStatus());
  ASSERT_EQ(display.hints.size(), 1u);
  EXPECT_EQ(display.hints[0].message, text("missing_tips"));
  EXPECT_EQ(display.hints[0].level, 1);
  EXPECT_EQ(display.codes, std::vector<int>{106}) << "code 0 gives no hint";
  EXPECT_EQ(engine->record().stitches, 0);
}

TEST_F(VideoScreenFrames, DisappearingStopsEngineMotionAndSession) {
  open();
  EXPECT_TRUE(model->session()->isRunning());
  model->viewDidDisappear();
  settle();
  EXPECT_EQ(engine->record().stops, 1);
  EXPECT_FALSE(model->session()->isRunning());
  motion->setMotion({});
  main->advance(std::chrono::milliseconds(50));
  EXPECT_EQ(engine->record().sensorUpdates, 0);
}

TEST_F(VideoScreenFrames, TheLifecycleIsReported) {
  open();
  model->didStartTakePhoto();
  model.reset();
  const auto sent = reports.reports();
  const std::vector<std::pair<std::string, std::string>> expected = {{"SDK_Lifecycle", "VideoStitchCamera init"},
                                                                      {"SDK_UI", "VideoStitch start"},
                                                                      {"SDK_Lifecycle", "VideoStitchCamera deinit"}};
  EXPECT_EQ(sent, expected);
}

}  // namespace
}  // namespace vantelle::test
