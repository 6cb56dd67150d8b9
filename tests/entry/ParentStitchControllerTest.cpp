#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "RecordingHost.h"
#include "StitchModules/Controllers/ParentStitchController.h"
#include "Utils/Constants.h"
#include "Utils/LogReporter.h"
#include "View/AlertManager.h"
#include "View/CustomAlertHelper.h"
// The photo-series screen's header has inline accessors of its widgets: their classes must be complete.
#include "StitchModules/Views/AngleAnimationView.h"
#include "StitchModules/Views/CountdownView.h"
#include "StitchModules/Views/PolygonView.h"
#include "StitchModules/Views/UIMenuView.h"
#include "View/HomePaddingLabel.h"
#include "platform/qt/Button.h"
#include "platform/qt/FloatSlider.h"
#include "platform/qt/ImageView.h"
#include "StitchModules/Controllers/StitchCameraViewController.h"
#include "Utils/ImageUtils.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/dispatch/QueueProvider.h"
#include "views/ViewsTest.h"

namespace vantelle {
namespace {

using Lines = std::vector<std::string>;

std::string resourceVersion() {
  std::ifstream file(std::string(VANTELLE_SOURCE_DIR) + "/resources/VERSION");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return text.substr(0, text.find_last_not_of(" \r\n") + 1);
}

// A host that presents an entry controller over the window's root screen.
class ParentStitchControllerTest : public views_test::ViewsTest {
 protected:
  ~ParentStitchControllerTest() override {
    if (const auto* shown = CustomAlertHelper::currentMask(); shown) CustomAlertHelper::dismissCurrent();
    AlertManager::shared().reset();
    platform::installCaptureDeviceDiscovery(nullptr);
    LogReporter::shared().setOnTaggedLog({});
    LogReporter::shared().setOnLogReported({});
  }

  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(mainQueue)};
  entry_test::Transcript transcript;
  std::shared_ptr<entry_test::RecordingHost> host = std::make_shared<entry_test::RecordingHost>(transcript);
  std::shared_ptr<ParentStitchController> controller = platform::makeScreen<ParentStitchController>();

  void present() {
    root->present(controller, false);
    widget_test::settle();
  }
};

TEST_F(ParentStitchControllerTest, StartUpReportsTheConfigurationTwiceThenLifecycleAndVersion) {
  CameraConfig config;
  config.userSelectedStitchingMode = 1;
  config.stitchingMinCount = 5;
  config.stitchingMaxCount = 3;  // below the minimum: the normalisation changes it
  controller->setCameraConfig(config);
  controller->setStitchingCallback(host);
  Constants::setZoomRatio(2.5f);
  Constants::setActiveResolution({1920, 1080});
  const nlohmann::json before = toJson(controller->cameraConfig());
  present();

  const Lines lines = transcript.lines();
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
  const nlohmann::json after = toJson(controller->cameraConfig());
  EXPECT_EQ(lines[0], "SDK_Config " + nlohmann::json({{"Camera before validate", before}}).dump());
  EXPECT_EQ(lines[1], "SDK_Config " + nlohmann::json({{"Camera after validate", after}}).dump());
  EXPECT_EQ(lines[2], "SDK_Lifecycle VantelleSDK init");
  EXPECT_EQ(lines[3], "SDK_Version " + resourceVersion());
  EXPECT_EQ(lines[4], "SDK_Lifecycle VideoStitchCamera init") << "then the embedded video screen";
  EXPECT_NE(resourceVersion(), "");
  EXPECT_EQ(Constants::zoomRatio(), 1.0f);
  EXPECT_EQ(Constants::activeResolution(), "0x0");
  EXPECT_NE(controller->currentStitchController(), nullptr);
  widget_test::saveScreenshot(*controller->view(), "embedded");
}

TEST_F(ParentStitchControllerTest, ALocationFailureLeavesTheUnknownRecord) {
  controller->cameraConfig().enableGEOLocator = true;
  Constants::setLocationInfo({31.2, 121.5, 8, "2024-05-01 10:00:00", "GPS"});
  present();
  EXPECT_EQ(Constants::locationInfo(), LocationInfo{});
}

TEST_F(ParentStitchControllerTest, ADeniedCameraShowsTheAlertAndTriesAgainAtTheNextAppearance) {
  platform::installCaptureDeviceDiscovery(std::make_shared<platform::CaptureDeviceDiscovery>(
      std::vector<std::shared_ptr<platform::CaptureDevice>>{}, platform::AuthorizationStatus::denied));
  bool settingsOpened = false;
  controller->openSystemSettings = [&] { settingsOpened = true; };
  controller->setStitchingCallback(host);
  present();
  transcript.clear();
  EXPECT_EQ(controller->currentStitchController(), nullptr);
  ASSERT_NE(CustomAlertHelper::currentMask(), nullptr);
  widget_test::saveScreenshot(window, "camera_denied");
  auto* alert = CustomAlertHelper::currentMask()->findChild<CustomAlertHelper::CustomAlertView*>();
  ASSERT_NE(alert, nullptr);
  alert->rightAction();
  widget_test::settle();
  EXPECT_TRUE(settingsOpened);
  EXPECT_EQ(CustomAlertHelper::currentMask(), nullptr);
  EXPECT_EQ(controller->currentStitchController(), nullptr);
  EXPECT_EQ(transcript.lines(), Lines{}) << "nothing is sent to the host";

  platform::installCaptureDeviceDiscovery(nullptr);  // the user allowed the camera meanwhile
  controller->present(platform::makeScreen<platform::Screen>(), false);
  widget_test::settle();
  controller->dismiss(false);
  widget_test::settle();
  EXPECT_NE(controller->currentStitchController(), nullptr);
}

TEST_F(ParentStitchControllerTest, AModeSwitchReplacesTheEmbeddedScreen) {
  present();
  const auto* first = controller->currentStitchController();
  ASSERT_NE(first, nullptr);
  controller->replaceScreen(StitchingMode::video);
  widget_test::settle();
  ASSERT_NE(controller->currentStitchController(), nullptr);
  EXPECT_NE(controller->currentStitchController(), first);
  EXPECT_EQ(controller->children().size(), 1u);
  EXPECT_EQ(controller->currentStitchController()->view()->geometry(), controller->view()->rect());
}

TEST_F(ParentStitchControllerTest, ThePhotoSeriesScreenReachesTheHostThroughTheRelay) {
  controller->cameraConfig().userSelectedStitchingMode = 0;
  controller->setStitchingCallback(host);
  present();
  auto* series = dynamic_cast<StitchCameraViewController*>(controller->currentStitchController());
  ASSERT_NE(series, nullptr);
  transcript.clear();
  series->model().takeSinglePhotoCallback(true, cv::Mat(48, 64, CV_8UC3, cv::Scalar(40, 90, 200)), 1, "{}", "P1", 0);
  widget_test::settle();
  const std::string path = *ImageUtils::withDirectory("P1.jpg");
  const std::string report =
      nlohmann::json({{"Classic", {{"imagePath", path}, {"index", 1}, {"imageId", "P1"}, {"pair", "{}"}}}}).dump();
  EXPECT_EQ(transcript.lines(), (Lines{"takeSinglePhoto " + path + " 1 P1 {}", "SDK_Stitching " + report}));

  series->model().changeTakeModeCallBack(true);
  EXPECT_EQ(transcript.lines().back(), "clearAll");
  EXPECT_EQ(controller->currentStitchController(), series) << "replaced once its callback has returned";
  widget_test::settle();
  EXPECT_NE(controller->currentStitchController(), series);
  EXPECT_EQ(controller->children().size(), 1u);
}

TEST_F(ParentStitchControllerTest, TheLastLoadedControllerGetsTheReportsUntilItIsGone) {
  entry_test::Transcript otherTranscript;
  auto otherHost = std::make_shared<entry_test::RecordingHost>(otherTranscript);
  auto other = platform::makeScreen<ParentStitchController>();
  other->setStitchingCallback(otherHost);
  other->view();
  controller->setStitchingCallback(host);
  controller->view();
  transcript.clear();
  otherTranscript.clear();
  LogReporter::shared().onTaggedLog("T", "m");
  EXPECT_EQ(transcript.lines(), Lines{"T m"});
  EXPECT_EQ(otherTranscript.lines(), Lines{});

  controller.reset();
  widget_test::settle();
  EXPECT_EQ(transcript.lines(), (Lines{"T m", "SDK_Lifecycle VantelleSDK deinit"}));
  LogReporter::shared().onTaggedLog("T", "later");
  EXPECT_EQ(transcript.lines().size(), 2u) << "a controller that is gone hears nothing";
}

}  // namespace
}  // namespace vantelle
