/*
 * Drives a camera manager with fake cameras and checks what can be seen from outside: how a set-up
 * completes, the session it stores, the state it leaves the camera in and what reaches the
 * delegate. A set-up chooses preset, format and exposure but starts nothing; starts and stops are
 * separate requests that take effect later, through queues. The tests of those requests therefore
 * ask first, let the queues run with settle() and only then look. Table-driven tests that vary the
 * cameras make a new manager for each row, so no session is carried from one row to the next.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StitchModules/Managers/CameraManager.h"
#include "Utils/Constants.h"
#include "platform/foundation/Device.h"
#include "cameras/VirtualCameras.h"

namespace vantelle {
namespace {

using platform::AuthorizationStatus;
using platform::CaptureDeviceType;
using platform::Error;
using platform::ExposureMode;
using platform::FakeCaptureDevice;
using platform::MediaTime;
using platform::SessionPreset;

// The base class supplies the cameras, the queues and helpers such as settle(), complete() and
// installCameras(). The manager is made together with the fixture object, so before SetUp() runs,
// and gets its delegate only after the base class has been set up.
class CameraManagerTest : public test::VirtualCamerasTest {
 protected:
  // The manager is given this same table and looks presets up at each request, so a test may fill
  // or clear it after the manager has been made.
  std::shared_ptr<test::PresetTable> presets = std::make_shared<test::PresetTable>();
  std::shared_ptr<test::CameraReports> reports = std::make_shared<test::CameraReports>();
  std::shared_ptr<CameraManager> manager = CameraManager::make(presets);

  void SetUp() override {
    VirtualCamerasTest::SetUp();
    manager->setDelegate(reports);
  }

  // An empty failure in the outcome means success. Tests that need a session assert this first,
  // because a failed set-up may leave the manager without one.
  test::Outcome setup() {
    return complete([&](auto completion) { manager->setupCamera(CameraManager::CameraConfig::defaultConfig(), completion); });
  }
};

// A shutter speed in seconds becomes the fraction 1/n, with n the reciprocal cut to a whole
// number. The float nearest 0.002 lies slightly above it, so its reciprocal is just under 500 and
// n is 499; the float nearest 0.005 lies slightly below, which gives 200. There is no duration
// where n would not be a positive 32-bit number: 2.0 gives 0.5, cut to 0, and 1e-12 gives about
// 1e12, which is too large.
TEST(ExposureDuration, IsTheTruncatedThirtyTwoBitReciprocal) {
  const struct {
    float shutterSpeed;
    std::optional<MediaTime> duration;
  } cases[] = {
      {0.002f, MediaTime{1, 499}}, {0.004f, MediaTime{1, 249}}, {0.001f, MediaTime{1, 999}},
      {0.005f, MediaTime{1, 200}}, {0.01f, MediaTime{1, 100}},  {1.0f, MediaTime{1, 1}},
      {0.0f, std::nullopt},        {-1.0f, std::nullopt},       {1e-12f, std::nullopt},
      {2.0f, std::nullopt},        {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(exposureDuration(c.shutterSpeed), c.duration) << c.shutterSpeed;
}

TEST_F(CameraManagerTest, ALensRequestTakesItsPresetOrTheFallback) {
  // Only the wide entry is usable. A speed of 0 has no reciprocal and 1e-12 overflows 32 bits, so
  // those two entries are there to force the fallback.
  presets->presets = {{"wide", {0.004f, 800}}, {"telephoto", {0.0f, 640}}, {"ultra_wide", {1e-12f, 100}}};
  const auto wideRequest = manager->createConfigForLensType(LensType::wide);
  EXPECT_EQ(wideRequest.preferredPreset, SessionPreset::hd1280x720);
  EXPECT_EQ(wideRequest.preferredVideoSpec.fps, 30);
  EXPECT_EQ(wideRequest.preferredVideoSpec.size, cv::Size2d(1280, 720));
  EXPECT_EQ(wideRequest.exposureConfig, (CameraManager::ExposureConfig{ExposureMode::custom, MediaTime{1, 249}, 800.0f}));
  EXPECT_EQ(wideRequest.lensType, LensType::wide);
  // The fallback replaces speed and ISO together: telephoto gets ISO 400 and not the 640 of its
  // own entry, although only its speed is unusable. 1/499 is what a speed of 0.002 converts to.
  const CameraManager::ExposureConfig fallback{ExposureMode::custom, MediaTime{1, 499}, 400.0f};
  EXPECT_EQ(manager->createConfigForLensType(LensType::telephoto).exposureConfig, fallback);  // unusable speed
  EXPECT_EQ(manager->createConfigForLensType(LensType::ultraWide).exposureConfig, fallback);
  presets->presets.clear();
  EXPECT_EQ(manager->createConfigForLensType(LensType::wide).exposureConfig, fallback);
}

TEST_F(CameraManagerTest, SetupChoosesThePresetAndFormatForThePhoneAndExposesManually) {
  // A new phone takes 4K where the camera has it, else 1080p, else 720p; an old one never 4K.
  CaptureDeviceType type = CaptureDeviceType::builtInWideAngleCamera;
  // Makes a camera with one format per size, in the order given, each at 1 to 30 fps and with an
  // ISO range of 50 to 1600. Presets and sizes are passed separately, so a row has to keep the two
  // in step. The parameter named presets hides the fixture's table inside this lambda.
  const auto camera = [&](std::vector<SessionPreset> presets, std::vector<platform::VideoDimensions> sizes) {
    platform::CaptureDeviceDescription description;
    description.deviceType = type;
    for (const auto size : sizes) description.formats.push_back({size, {{1, 30}}, {1, 8000}, {1, 4}, 50, 1600});
    description.presets = std::move(presets);
    return std::make_shared<FakeCaptureDevice>(std::move(description));
  };
  const auto all = [&] {
    return camera({SessionPreset::hd1280x720, SessionPreset::hd1920x1080, SessionPreset::hd4K3840x2160},
                  {{1280, 720}, {1920, 1080}, {3840, 2160}});
  };
  const struct {
    const char* model;
    std::shared_ptr<FakeCaptureDevice> device;
    SessionPreset preset;
    const char* resolution;
  } cases[] = {
      {"x86_64", all(), SessionPreset::hd4K3840x2160, "3840x2160"},
      {"iPhone11,2", all(), SessionPreset::hd4K3840x2160, "3840x2160"},
      {"iPad13,4", all(), SessionPreset::hd4K3840x2160, "3840x2160"},
      {"iPhone10,3", all(), SessionPreset::hd1920x1080, "1920x1080"},
      {"iPhone9,1", all(), SessionPreset::hd1920x1080, "1920x1080"},
      {"x86_64", camera({SessionPreset::hd1280x720, SessionPreset::hd1920x1080}, {{1280, 720}, {1920, 1080}}),
       SessionPreset::hd1920x1080, "1920x1080"},
      {"x86_64", camera({SessionPreset::hd1280x720}, {{1280, 720}}), SessionPreset::hd1280x720, "1280x720"},
      {"iPhone9,1", camera({SessionPreset::hd1280x720}, {{1280, 720}}), SessionPreset::hd1280x720, "1280x720"},
  };
  // The speed gives 1/249 s, which lies inside the formats' range of 1/8000 to 1/4 s and is kept.
  // The ISO of 3000 lies above their 1600, so the same preset shows one value passing through and
  // one being clamped.
  presets->presets = {{"wide", {0.004f, 3000}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.resolution);
    // Must be in place before the set-up, whose choice depends on the model: the same three-format
    // camera ends at 4K on iPhone11,2 and at 1080p on iPhone10,3. It ends with the loop body,
    // before the next row sets its own.
    const platform::ScopedDeviceModel model(c.model);
    installCameras({c.device});
    const auto setupManager = CameraManager::make(presets);
    const test::Outcome outcome = complete([&](auto completion) {
      setupManager->setupCamera(CameraManager::CameraConfig::defaultConfig(), completion);
    });
    EXPECT_FALSE(outcome.failure);
    EXPECT_FALSE(outcome.synchronous);
    ASSERT_TRUE(setupManager->session());
    EXPECT_EQ(setupManager->camera(), c.device);
    EXPECT_EQ(setupManager->session()->sessionPreset(), c.preset);
    // A completed set-up leaves the session idle; it runs only after startRunning().
    EXPECT_FALSE(setupManager->session()->isRunning());
    EXPECT_EQ(activeResolution(*c.device), c.resolution);
    EXPECT_EQ(Constants::activeResolution(), c.resolution);
    EXPECT_EQ(c.device->activeVideoMinFrameDuration(), (MediaTime{1, 30}));
    EXPECT_EQ(c.device->exposureMode(), ExposureMode::custom);
    EXPECT_EQ(c.device->exposureDuration(), (MediaTime{1, 249}));
    EXPECT_EQ(c.device->iso(), 1600.0f);  // clamped to the format's maximum
  }
  // The active resolution is kept outside the managers and would still hold the last row's
  // 1280x720 after they are gone, so it is put back to 0x0 for whatever runs next in this process.
  Constants::setActiveResolution({0, 0});
}

// The step at which a set-up fails decides how the failure arrives. A known refusal of permission
// or a missing camera is reported before setupCamera() returns, and no session is stored. Failures
// of input, output or exposure come later and leave the session stored. A user who refuses when
// asked falls in between: reported later, with no session.
TEST_F(CameraManagerTest, SetupFailuresAndWhereTheyAreReported) {
  const Error refusal{std::string(platform::kCaptureErrorDomain), -11852, "Cannot Use Camera"};
  // Starts from a camera that would set up without failure and lets the row change one property.
  // Clearing the presets, for instance, makes the session refuse the input, while offering only
  // bgra makes it refuse the output.
  const auto without = [](std::function<void(platform::CaptureDeviceDescription&)> change) {
    auto description = platform::CaptureDeviceDescription{};
    description.formats = {{{1280, 720}, {{1, 30}}}, {{1920, 1080}, {{1, 30}}}};
    description.presets = {SessionPreset::hd1280x720, SessionPreset::hd1920x1080};
    change(description);
    return std::make_shared<FakeCaptureDevice>(description);
  };
  const auto refusingInput = FakeCaptureDevice::standard(CaptureDeviceType::builtInWideAngleCamera);
  // The camera's own error has to arrive unchanged, with its domain, code and text, and not be
  // turned into one of the CameraError values.
  refusingInput->setInputRefusal(refusal);
  const auto refusingLock = FakeCaptureDevice::standard(CaptureDeviceType::builtInWideAngleCamera);
  refusingLock->setLockRefusal(refusal);
  const struct {
    const char* name;
    std::vector<std::shared_ptr<platform::CaptureDevice>> devices;
    AuthorizationStatus status;
    // The user's answer matters only while the status is notDetermined: the denied and restricted
    // rows carry true here and still fail.
    bool grant;
    std::optional<Error> failure;
    bool synchronous;
    bool sessionStored;
  } cases[] = {
      {"denied", {wide}, AuthorizationStatus::denied, true, makeError(CameraError::permissionDenied), true, false},
      {"restricted", {wide}, AuthorizationStatus::restricted, true, makeError(CameraError::permissionDenied), true, false},
      {"refused when asked", {wide}, AuthorizationStatus::notDetermined, false, makeError(CameraError::permissionDenied), false, false},
      {"granted when asked", {wide}, AuthorizationStatus::notDetermined, true, std::nullopt, false, true},
      {"no camera", {}, AuthorizationStatus::authorized, true, makeError(CameraError::noCameraAvailable), true, false},
      {"only a front camera, the system default", {without([](auto& d) { d.position = platform::CaptureDevicePosition::front; })},
       AuthorizationStatus::authorized, true, std::nullopt, false, true},
      {"input refused by the camera", {refusingInput}, AuthorizationStatus::authorized, true, refusal, false, true},
      {"input refused by the session", {without([](auto& d) { d.presets.clear(); })},
       AuthorizationStatus::authorized, true, makeError(CameraError::cannotAddInput), false, true},
      {"output refused", {without([](auto& d) { d.pixelFormats = {platform::PixelFormat::bgra}; })},
       AuthorizationStatus::authorized, true, makeError(CameraError::cannotAddOutput), false, true},
      {"exposure lock refused", {refusingLock}, AuthorizationStatus::authorized, true, refusal, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    installCameras(c.devices, c.status, c.grant);
    const auto camera = CameraManager::make(presets);
    const test::Outcome outcome = complete([&](auto completion) {
      camera->setupCamera(CameraManager::CameraConfig::defaultConfig(), completion);
    });
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.synchronous, c.synchronous);
    // Five rows with a stored session succeed or fail alike, so a session that is not null does
    // not prove that the set-up worked; only the completion tells.
    EXPECT_EQ(camera->session() != nullptr, c.sessionStored);
  }
}

TEST_F(CameraManagerTest, ACameraGoneWhileTheUserIsAskedIsRefused) {
  installCameras({wide}, AuthorizationStatus::notDetermined, true);
  // Starts empty, so a completion that is never called fails the final check just as a wrong error
  // does.
  std::optional<Error> failure;
  manager->setupCamera(CameraManager::CameraConfig::defaultConfig(), [&](std::optional<Error> f) { failure = f; });
  // Nothing has run the queues since the request, so the user's answer is still outstanding when
  // the manager goes. The completion must be called all the same, and with a refusal, although the
  // user grants access.
  manager.reset();
  settle();
  EXPECT_EQ(failure, makeError(CameraError::permissionDenied));
}

TEST_F(CameraManagerTest, StartsAndStopsEndInTheLastRequest) {
  ASSERT_FALSE(setup().failure);
  const auto session = manager->session();
  const struct {
    const char* requests;  // 's' start, 'p' stop, '.' the session queue catches up
    bool running;
  } cases[] = {
      {"s", true}, {"sp", false}, {"sps", true}, {"s.p", false}, {"s.ps", true},
      {"p", false}, {"pps", true}, {"s.s.", true}, {"spsp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requests);
    // Brings the session to a settled stop, so that each row begins from the same state whatever
    // the row before it left. The row "p" thus checks a stop of a session that is already stopped.
    manager->stopRunning();
    settle();
    // Requests without a '.' between them pile up before the queue has run. In "sps" three are
    // pending at once and the last one wins; in "s.ps" the session is already running when the
    // stop and the new start arrive, and it must end up running.
    for (const char* request = c.requests; *request; ++request) {
      if (*request == 's') manager->startRunning();
      if (*request == 'p') manager->stopRunning();
      if (*request == '.') queues->drain();
    }
    settle();
    EXPECT_EQ(session->isRunning(), c.running);
    EXPECT_EQ(wide->isStreaming(), c.running);
  }
}

// One start allows three restarts. Failures 1 to 3 are each reported and followed by a restart;
// failure 4 is reported too, but the camera stays stopped until startRunning() is called again.
TEST_F(CameraManagerTest, RuntimeErrorsAreReportedOnTheMainQueueAndRestartAtMostThreeTimesPerStart) {
  ASSERT_FALSE(setup().failure);
  const Error mediaReset{std::string(platform::kCaptureErrorDomain), -11819, "Media services were reset"};
  manager->startRunning();
  settle();
  for (int failure = 1; failure <= 4; ++failure) {
    // The assertion also guards the loop: a failure can only hit a running stream, so the restart
    // after the previous round must have worked.
    ASSERT_TRUE(wide->failStream(mediaReset));
    EXPECT_EQ(reports->failures.size(), static_cast<std::size_t>(failure - 1));  // not before the main queue runs
    settle();
    EXPECT_EQ(reports->failures.size(), static_cast<std::size_t>(failure));
    EXPECT_EQ(reports->failures.back(), mediaReset);
    EXPECT_EQ(wide->isStreaming(), failure <= CameraManager::kMaxRestarts) << failure;
  }
  manager->startRunning();  // a new request earns new restarts
  settle();
  ASSERT_TRUE(wide->failStream(mediaReset));
  settle();
  EXPECT_TRUE(wide->isStreaming());

  // The error arrives after the stop was asked for but before it was carried out. The last request
  // decides, so the error must not bring the stream back.
  manager->stopRunning();
  wide->failStream(mediaReset);  // too late: the stop is still queued
  settle();
  EXPECT_FALSE(wide->isStreaming());
  EXPECT_FALSE(manager->session()->isRunning());

  // A notification carrying an error of another domain is no capture error: not reported.
  manager->startRunning();
  settle();
  // Counted afresh, because the checks above do not settle whether the error during the stop was
  // reported.
  const auto count = reports->failures.size();
  // The notification names the manager's own session, so only the error's domain can be the reason
  // for ignoring it.
  platform::NotificationCenter::shared().post(
      {std::string(platform::kSessionRuntimeErrorNotification), manager->session().get(),
       {{std::string(platform::kSessionErrorKey), platform::errorJson({"NSPOSIXErrorDomain", 5, "I/O error"})}}});
  settle();
  EXPECT_EQ(reports->failures.size(), count);
  EXPECT_TRUE(wide->isStreaming());

  // A camera that stops delivering for a reason of its own is a runtime error of the session:
  // reported with the camera's text, and restarted.
  wide->failStream({"NSPOSIXErrorDomain", 5, "I/O error"});
  settle();
  ASSERT_EQ(reports->failures.size(), count + 1);
  EXPECT_EQ(reports->failures.back(),
            (Error{std::string(platform::kCaptureErrorDomain), platform::kCaptureUnknownErrorCode, "I/O error"}));
  EXPECT_TRUE(wide->isStreaming());
}

TEST_F(CameraManagerTest, FramesReachTheDelegateAsLandscapeNv12UntilTheCameraIsGone) {
  ASSERT_FALSE(setup().failure);
  manager->startRunning();
  settle();
  // The time is a fraction of a second, here 1/30. The frame's size further down is that of the 4K
  // format the set-up chose.
  ASSERT_TRUE(wide->deliverFrame({1, 30}));
  settle();
  ASSERT_EQ(reports->frames.size(), 1u);
  EXPECT_EQ(reports->frames[0].pixelFormat, platform::PixelFormat::nv12);
  EXPECT_EQ(reports->frames[0].width, 3840);
  EXPECT_EQ(reports->frames[0].height, 2160);

  const auto layer = manager->createPreviewLayer({0, 0, 390, 694});
  // Attached here so that the end of the test can show that destroying the manager takes the layer
  // out of its superlayer.
  layer->attachToSuperlayer();
  EXPECT_EQ(layer->session(), manager->session());
  EXPECT_EQ(layer->videoGravity(), platform::VideoGravity::resizeAspectFill);
  EXPECT_EQ(layer->backgroundColor(), (platform::LayerColor{0, 0, 0, 1}));

  manager->setDelegate({});
  wide->deliverFrame({2, 30});
  settle();
  EXPECT_EQ(reports->frames.size(), 1u);  // dropped without a delegate

  // With the delegate back in place, a missing third frame can only be due to the manager's
  // destruction and not to an absent receiver.
  manager->setDelegate(reports);
  wide->deliverFrame({3, 30});  // queued on the output queue when the camera goes
  manager.reset();
  settle();
  EXPECT_EQ(reports->frames.size(), 1u);
  EXPECT_FALSE(wide->isStreaming());
  EXPECT_FALSE(layer->hasSuperlayer());
}

// A layer can be asked for before the set-up: the call still returns one, with a null session, so
// callers must not take the session for granted.
TEST_F(CameraManagerTest, APreviewBeforeSetupHasNoSession) {
  EXPECT_FALSE(manager->createPreviewLayer({0, 0, 390, 694})->session());
}

}  // namespace
}  // namespace vantelle
