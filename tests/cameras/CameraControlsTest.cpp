/*
 * Tests the camera manager's lens switching, zoom, exposure and queries against fake cameras. The
 * fixture holds a preset table, a delegate that records failures, and the manager. A test makes a
 * control call through complete(), then compares the returned outcome, the manager's bookkeeping
 * and the fake device's own state. Tests that install other cameras build a new manager
 * afterwards. Apart from the checks made before a session exists, the calls need setup() first.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StitchModules/Managers/CameraManager.h"
#include "cameras/VirtualCameras.h"

namespace vantelle {
namespace {

using platform::CaptureDeviceType;
using platform::Error;
using platform::ExposureMode;
using platform::FakeCaptureDevice;
using platform::MediaTime;

// Starts a test with a manager that isn't set up yet, so a test can also check the state before a
// session exists.
class CameraControlsTest : public test::VirtualCamerasTest {
 protected:
  // Given to the fakes as their refusal; equality with the outcome shows that the error comes
  // through the manager unchanged.
  const Error refusal{std::string(platform::kCaptureErrorDomain), -11852, "Cannot Use Camera"};
  std::shared_ptr<test::PresetTable> presets = std::make_shared<test::PresetTable>();
  std::shared_ptr<test::CameraReports> failures = std::make_shared<test::CameraReports>();
  std::shared_ptr<CameraManager> manager = CameraManager::make(presets);

  void SetUp() override {
    VirtualCamerasTest::SetUp();
    manager->setDelegate(failures);
    // Exposure time in seconds and ISO per lens. The tests expect 1/499 for 0.002f, consistent
    // with truncating the reciprocal: 0.002f lies slightly above 0.002, so its reciprocal is just
    // under 500. 0.01f lies slightly below 0.01, hence 1/100.
    presets->presets = {{"wide", {0.002f, 400}}, {"ultra_wide", {0.004f, 800}}, {"telephoto", {0.01f, 200}}};
  }

  // Returns void because ASSERT_FALSE needs it; a failed assertion leaves this helper, not the
  // calling test.
  void setup() {
    ASSERT_FALSE(complete([&](auto done) { manager->setupCamera(CameraManager::CameraConfig::defaultConfig(), done); }).failure);
  }

  test::Outcome switchTo(CaptureDeviceType type, double zoom) {
    return complete([&](auto done) { manager->switchCamera(type, zoom, done); });
  }

  // The camera the session's input holds.
  std::shared_ptr<platform::CaptureDevice> sessionCamera() const { return manager->session()->videoDevice(); }
};

TEST_F(CameraControlsTest, LensSwitchesKeepTheBookkeepingOfTheTable) {
  setup();
  // The rows run in order on one manager, so a row starts from the lens of the row before, and the
  // fourth switches from wide to wide. `reported` is 0.5 for ultra-wide and 2 for telephoto at the
  // zooms used here, while wide reports the zoom asked for. `applied` is what the device gets: 0.2
  // becomes 1 and 40 becomes 16.
  const struct {
    CaptureDeviceType type;
    double zoom;
    LensType lens;
    float reported;
    double applied;
  } cases[] = {
      {CaptureDeviceType::builtInUltraWideCamera, 1.0, LensType::ultraWide, 0.5f, 1.0},
      {CaptureDeviceType::builtInTelephotoCamera, 1.0, LensType::telephoto, 2.0f, 1.0},
      {CaptureDeviceType::builtInWideAngleCamera, 3.0, LensType::wide, 3.0f, 3.0},
      {CaptureDeviceType::builtInWideAngleCamera, 40.0, LensType::wide, 40.0f, 16.0},  // applied within the range
      {CaptureDeviceType::builtInUltraWideCamera, 0.2, LensType::ultraWide, 0.5f, 1.0},
  };
  for (const auto& c : cases) {
    const test::Outcome outcome = switchTo(c.type, c.zoom);
    EXPECT_FALSE(outcome.failure);
    EXPECT_FALSE(outcome.synchronous);
    EXPECT_EQ(manager->currentLensType(), c.lens);
    EXPECT_EQ(manager->currentZoomFactor(), c.reported);
    EXPECT_EQ(manager->camera()->deviceType(), c.type);
    // The session's input has to be swapped together with the manager's own camera.
    EXPECT_EQ(sessionCamera(), manager->camera());
    EXPECT_EQ(manager->camera()->videoZoomFactor(), c.applied);
    EXPECT_EQ(manager->camera()->focusMode(), platform::FocusMode::continuousAutoFocus);
  }
}

TEST_F(CameraControlsTest, ManualExposureFollowsToTheNewLensWithItsPreset) {
  setup();  // the wide camera starts in custom exposure (1/499 s, ISO 400)
  ASSERT_EQ(wide->exposureMode(), ExposureMode::custom);
  ASSERT_FALSE(switchTo(CaptureDeviceType::builtInUltraWideCamera, 1.0).failure);
  EXPECT_EQ(ultraWide->exposureMode(), ExposureMode::custom);
  EXPECT_EQ(ultraWide->exposureDuration(), (MediaTime{1, 249}));
  EXPECT_EQ(ultraWide->iso(), 800.0f);

  // The user's slider value stays with the old lens: the new one gets its own preset.
  manager->setExposureBias(1200);
  // In custom exposure the bias value is taken as the ISO, and the duration stays.
  EXPECT_EQ(ultraWide->iso(), 1200.0f);
  EXPECT_EQ(ultraWide->exposureDuration(), (MediaTime{1, 249}));
  ASSERT_FALSE(switchTo(CaptureDeviceType::builtInTelephotoCamera, 1.0).failure);
  EXPECT_EQ(telephoto->exposureDuration(), (MediaTime{1, 100}));
  // Telephoto's preset, not the 1200 set on the ultra-wide.
  EXPECT_EQ(telephoto->iso(), 200.0f);

  // From auto exposure the next lens is left in auto-expose.
  ASSERT_FALSE(telephoto->lockForConfiguration());
  // The mode is changed on the device itself, so the manager has to read it there at the switch.
  telephoto->setExposureMode(ExposureMode::continuousAutoExposure);
  telephoto->unlockForConfiguration();
  ASSERT_FALSE(switchTo(CaptureDeviceType::builtInWideAngleCamera, 1.0).failure);
  // The wide camera was in custom exposure at the start, so this shows that the switch changed its
  // mode.
  EXPECT_EQ(wide->exposureMode(), ExposureMode::autoExpose);
  manager->setExposureBias(12);  // a target bias in auto exposure, clamped to [-8, 8]
  EXPECT_EQ(wide->exposureTargetBias(), 8.0f);
}

TEST_F(CameraControlsTest, AFailedSwitchLeavesTheCameraAndItsBookkeepingAsTheyWere) {
  // Builds a manager for the given telephoto camera and moves it to the ultra-wide first. Starting
  // from there, a failed switch that fell back to the default wide camera would be noticed.
  const auto switchFailure = [&](std::shared_ptr<platform::CaptureDevice> telephotoCamera, CaptureDeviceType type) {
    installCameras({wide, ultraWide, telephotoCamera});
    manager = CameraManager::make(presets);
    setup();
    EXPECT_FALSE(switchTo(CaptureDeviceType::builtInUltraWideCamera, 1.0).failure);
    return switchTo(type, 1.0);
  };
  const auto refusingInput = FakeCaptureDevice::standard(CaptureDeviceType::builtInTelephotoCamera);
  refusingInput->setInputRefusal(refusal);
  const auto refusingLock = FakeCaptureDevice::standard(CaptureDeviceType::builtInTelephotoCamera);
  refusingLock->setLockRefusal(refusal);
  // Offers 720p alone. The session doesn't take its input, so the expected error is the manager's
  // cannotAddInput, not one from the camera.
  platform::CaptureDeviceDescription only720;
  only720.deviceType = CaptureDeviceType::builtInTelephotoCamera;
  only720.formats = {{{1280, 720}, {{1, 30}}}};
  only720.presets = {platform::SessionPreset::hd1280x720};
  // A missing camera type is reported before the call returns; the other three failures arrive
  // later.
  const struct {
    const char* name;
    std::shared_ptr<platform::CaptureDevice> telephoto;
    CaptureDeviceType type;
    std::optional<Error> failure;
    bool synchronous;
  } cases[] = {
      {"no camera of the type", telephoto, CaptureDeviceType::builtInDualCamera, makeError(CameraError::noCameraAvailable), true},
      {"input refused by the camera", refusingInput, CaptureDeviceType::builtInTelephotoCamera, refusal, false},
      {"input refused by the session", std::make_shared<FakeCaptureDevice>(only720),
       CaptureDeviceType::builtInTelephotoCamera, makeError(CameraError::cannotAddInput), false},
      {"lock refused", refusingLock, CaptureDeviceType::builtInTelephotoCamera, refusal, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Outcome outcome = switchFailure(c.telephoto, c.type);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.synchronous, c.synchronous);
    EXPECT_EQ(manager->currentLensType(), LensType::ultraWide);
    EXPECT_EQ(manager->currentZoomFactor(), 0.5f);
    EXPECT_EQ(manager->camera(), ultraWide);
    EXPECT_EQ(sessionCamera(), ultraWide);
    // The saved exposure is the ultra-wide's still: a switch to the wide lens gets the wide preset.
    EXPECT_FALSE(switchTo(CaptureDeviceType::builtInWideAngleCamera, 1.0).failure);
    EXPECT_EQ(wide->exposureDuration(), (MediaTime{1, 499}));
  }
}

// setup() isn't called here: switching fails for want of a session, zooming for want of a camera,
// and the exposure bias is dropped without a report to the delegate.
TEST_F(CameraControlsTest, WithoutASessionOrCameraTheControlsRefuseAtOnce) {
  EXPECT_EQ(switchTo(CaptureDeviceType::builtInUltraWideCamera, 1.0).failure, makeError(CameraError::configurationFailed));
  EXPECT_TRUE(switchTo(CaptureDeviceType::builtInUltraWideCamera, 1.0).synchronous);
  const test::Outcome zoom = complete([&](auto done) { manager->adjustZoom(2.0, done); });
  EXPECT_EQ(zoom.failure, makeError(CameraError::noCameraAvailable));
  EXPECT_TRUE(zoom.synchronous);
  manager->setExposureBias(2);  // nothing to do
  EXPECT_TRUE(failures->failures.empty());
}

TEST_F(CameraControlsTest, ZoomIsAppliedWithinTheRangeAndReportedAsAsked) {
  platform::CaptureDeviceDescription upTo5;
  upTo5.formats = {{{1920, 1080}, {{1, 30}}}};
  upTo5.presets = {platform::SessionPreset::hd1920x1080};
  upTo5.maxAvailableVideoZoomFactor = 5;
  // The last row leaves the device at zoom 1, which the check after the refused lock relies on.
  const struct {
    double zoom;
    double applied;
  } cases[] = {{10, 5}, {2.5, 2.5}, {0.5, 1}};
  const auto camera = std::make_shared<FakeCaptureDevice>(upTo5);
  installCameras({camera});
  manager = CameraManager::make(presets);
  // The delegate given in SetUp() went to the replaced manager, so the new one needs it again for
  // the report checked at the end.
  manager->setDelegate(failures);
  setup();
  for (const auto& c : cases) {
    const test::Outcome outcome = complete([&](auto done) { manager->adjustZoom(c.zoom, done); });
    EXPECT_FALSE(outcome.failure);
    EXPECT_FALSE(outcome.synchronous);
    EXPECT_EQ(camera->videoZoomFactor(), c.applied);
    EXPECT_EQ(manager->currentZoomFactor(), static_cast<float>(c.zoom));
  }
  camera->setLockRefusal(refusal);
  const test::Outcome refused = complete([&](auto done) { manager->adjustZoom(3, done); });
  EXPECT_EQ(refused.failure, refusal);
  EXPECT_FALSE(refused.synchronous);
  // A refused lock still moves the reported zoom to the 3 asked for, while the device stays at 1.
  EXPECT_EQ(manager->currentZoomFactor(), 3.0f);
  EXPECT_EQ(camera->videoZoomFactor(), 1.0);

  manager->setExposureBias(800);  // the refused lock reaches the delegate at once
  // Exactly one report: the refused zoom went to its completion and not to the delegate. ASSERT
  // stops the test before the index below could read an empty list.
  ASSERT_EQ(failures->failures.size(), 1u);
  EXPECT_EQ(failures->failures[0], refusal);
}

TEST_F(CameraControlsTest, TheUncalledQueriesDescribeTheCamera) {
  // Before setup there is no camera to describe, so the range is zero and the device type unset.
  EXPECT_EQ(manager->getISORange(), (std::pair<float, float>(0, 0)));
  EXPECT_FALSE(manager->getCurrentCameraInfo().deviceType);
  setup();
  EXPECT_EQ(manager->getExposureRange(), (std::pair<float, float>(-8, 8)));
  EXPECT_EQ(manager->getISORange(), (std::pair<float, float>(25, 3200)));
  EXPECT_TRUE(manager->supportsPreset(platform::SessionPreset::hd4K3840x2160));
  EXPECT_TRUE(manager->checkExposureSupport(CaptureDeviceType::builtInTelephotoCamera));
  EXPECT_FALSE(manager->checkExposureSupport(CaptureDeviceType::builtInTrueDepthCamera));
  const auto info = manager->getCurrentCameraInfo();
  EXPECT_EQ(info.deviceType, CaptureDeviceType::builtInWideAngleCamera);
  EXPECT_TRUE(info.supportsManualExposure);
  EXPECT_EQ(info.zoomRange, (std::pair<double, double>(1, 16)));
}

TEST_F(CameraControlsTest, TheControlsSayWhatTheyDidOnTheConsole) {
  setup();
  // Capturing starts after setup() so that its output stays out of the comparison.
  testing::internal::CaptureStdout();
  switchTo(CaptureDeviceType::builtInUltraWideCamera, 1.0);
  complete([&](auto done) { manager->adjustZoom(2.5, done); });
  ASSERT_FALSE(ultraWide->lockForConfiguration());
  // Set on the device directly, this makes the next switch take the path that has no manual
  // exposure to save.
  ultraWide->setExposureMode(ExposureMode::continuousAutoExposure);
  ultraWide->unlockForConfiguration();
  switchTo(CaptureDeviceType::builtInWideAngleCamera, 1.0);
  // The whole output is compared, so an extra or reordered line fails. The first switch prints the
  // zoom set and the new camera's shutter and ISO; adjustZoom() prints the third line. The last
  // switch prints three: auto exposure is in use so nothing is saved, zoom set, auto exposure
  // used.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "设置变焦: 1.0\n"
            "切换后新摄像快门: 1/249, 曝光: 800.0\n"
            "变焦调整成功: 2.5\n"
            "当前使用自动曝光，无需保存\n"
            "设置变焦: 1.0\n"
            "使用自动曝光\n");
}

}  // namespace
}  // namespace vantelle
