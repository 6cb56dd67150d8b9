/*
 * Drives the entry controller with the real capture screens it embeds, over a fake camera, fake
 * engines and a fake recorder, and checks what the host hears. A typical test presents the
 * controller on the window's root screen, operates the embedded screen and compares the lines of
 * the transcript, which the host's callbacks and the process-wide LogReporter both feed. Queues
 * are run by hand, so deferred work waits until a test settles or advances them; checks placed
 * before a settle show what happens within the call itself. Camera discovery, reporter and alerts
 * are shared by the whole process, so the fixture puts them back when it ends.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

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
#include "StitchModules/Controllers/ProgressAlertView.h"
#include "StitchModules/Controllers/StitchFlowEditController.h"
#include "StitchModules/Controllers/StitchFlowViewController.h"
#include "StitchModules/Controllers/StitchVideoViewController.h"
#include "StitchModules/Managers/FlowStitchConfigManager.h"
#include "StitchModules/Views/StopCustomSwitch.h"
#include "Utils/ImageUtils.h"
#include "flow_capture/FlowCaptureFakes.h"
#include "foundation/TempFolder.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/devices/ScriptedMotionSource.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/foundation/Device.h"
#include "platform/net/UrlSession.h"
#include "video_screen/FakeVideoEngine.h"
#include "views/ViewsTest.h"

namespace vantelle {
namespace {

using Lines = std::vector<std::string>;

// The text of VERSION without trailing blanks and line ends. If the file is missing or blank,
// find_last_not_of gives npos, npos + 1 wraps to 0 and the result is empty; the start-up test
// therefore also requires it not to be empty.
std::string resourceVersion() {
  std::ifstream file(std::string(VANTELLE_SOURCE_DIR) + "/resources/VERSION");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return text.substr(0, text.find_last_not_of(" \r\n") + 1);
}

// The host's calls and the relay's "SDK_Stitching" reports, without the screens' own reports.
Lines hostCalls(const Lines& lines) {
  Lines calls;
  for (const auto& line : lines) {
    // rfind from position 0 can match only at the start of the line, so both are prefix tests:
    // "SDK_Lifecycle ..." is dropped, while "clearAll" and "SDK_Stitching {..." stay.
    if (line.rfind("SDK_", 0) != 0 || line.rfind("SDK_Stitching {", 0) == 0) calls.push_back(line);
  }
  return calls;
}

// The first word of each line.
Lines kinds(const Lines& lines) {
  Lines words;
  // A line without a blank, such as "clearAll", stays whole: find gives npos, and substr then
  // takes everything.
  for (const auto& line : lines) words.push_back(line.substr(0, line.find(' ')));
  return words;
}

// The word at `index`, counted from 0 and split at blanks: in "takeSinglePhoto /a/P1.jpg 2 P1 {}"
// word 1 is the path and word 2 the photo's index. A blank within the path would shift the words
// after it, and an index past the end gives the last word again.
std::string field(const std::string& line, int index) {
  std::istringstream words(line);
  std::string word;
  for (int i = 0; i <= index; ++i) words >> word;
  return word;
}

// A host that presents an entry controller over the window's root screen. The phone has one fake
// back camera and scripted motion; the screens run on fake engines and recorder; every queue is the
// window's main queue (virtual time).
class ParentStitchControllerTest : public views_test::ViewsTest {
 protected:
  // Runs after all the members below are built. The controller already exists but has not been
  // presented, so the camera and the fake services are in place before it looks for them.
  ParentStitchControllerTest() {
    camera->setColor(120, 110, 95);
    installCamera();
    controller->captureServices = captureServices();
  }
  // The body runs before any member is destroyed, so work posted by the teardown still finds the
  // fakes and the transcript when it settles. The reporter's callbacks are cleared after that,
  // because the reporter outlives the fixture and would otherwise keep callbacks from this test.
  ~ParentStitchControllerTest() override {
    if (const auto* shown = CustomAlertHelper::currentMask(); shown) CustomAlertHelper::dismissCurrent();
    AlertManager::shared().reset();
    root->dismiss(false);
    controller.reset();
    widget_test::settle();
    platform::installCaptureDeviceDiscovery(nullptr);
    LogReporter::shared().setOnTaggedLog({});
    LogReporter::shared().setOnLogReported({});
  }

  // Replaces the process-wide discovery by one that knows the fake camera and is authorised. A
  // test that first denies the camera calls it again to play the user's change of mind.
  void installCamera() {
    platform::installCaptureDeviceDiscovery(std::make_shared<platform::CaptureDeviceDiscovery>(
        std::vector<std::shared_ptr<platform::CaptureDevice>>{camera}, platform::AuthorizationStatus::authorized,
        [] { return true; }));
  }
  // Hands out the same fakes at each call, so a second controller or a second video screen goes on
  // with the engine the test already holds. The lambda keeps `this`, so the services must not be
  // used after the fixture is gone.
  ParentStitchController::CaptureServices captureServices() {
    ParentStitchController::CaptureServices services;
    services.videoEngine = [this] { return videoEngine; };
    services.flow.settings = flowSettings;
    services.flow.engine = flowEngine;
    services.flow.recorder = recorder;
    services.flow.caches = temp / "caches";
    return services;
  }
  // Presents the controller over a configuration of `mode`, with the recording host.
  void present(std::int64_t mode) {
    // The mode and the host come before the presentation, because the embedded screen is chosen
    // and the first reports are sent while it settles.
    controller->cameraConfig().userSelectedStitchingMode = mode;
    controller->setStitchingCallback(host);
    present();
  }
  void present() {
    root->present(controller, false);
    widget_test::settle();
  }
  template <class Screen>
  Screen* embedded() const {
    // Gives nullptr both when nothing is embedded and when the embedded screen is of another
    // class, so the result also serves as a test of the mode.
    return dynamic_cast<Screen*>(controller->currentStitchController());
  }
  bool entryShown() const { return root->presentedScreen() == controller.get(); }
  // The frame number belongs to the fixture and goes on across calls, so a later batch never
  // repeats an earlier number. Settling after each frame lets the work it posted finish before the
  // next one arrives.
  void deliverFrames(int count) {
    for (int i = 0; i < count; ++i) {
      camera->deliverFrame({++frame, 30});
      widget_test::settle();
    }
  }
  // Lets the video engine take `count` photos of a started task.
  void takeVideoPhotos(int count) {
    // Queues one engine status for each photo and lets three frames pass before the next, so a
    // count of 3 delivers 9 frames.
    for (int i = 0; i < count; ++i) {
      videoEngine->queueStatuses({test::trackedStatus(0, true, 1)});
      deliverFrames(3);
    }
  }
  // Records a flow capture whose every engine frame is a keyframe written as a JPEG, stops it and lets
  // the engine's result open the review; the handover then gives a keyframe every 0.2 s.
  StitchFlowEditController* captureFlowToReview() {
    // The result is nullptr when no flow screen is embedded or when the review did not open, so
    // callers assert on it before they go on.
    auto* flow = embedded<StitchFlowViewController>();
    if (flow == nullptr) return nullptr;
    flowEngine->answer = [this](const lindqor::NSFrameDataInput& input) {
      auto output = test::engineAnswer(input, true);
      // The timestamp in the name gives each keyframe its own files; with a fixed name a later
      // keyframe would overwrite an earlier one.
      const std::string name = (temp / ("keyframe_" + std::to_string(input.frameTimestamp()))).string();
      // The green channel follows the timestamp within 90 to 189, for example 250 gives 90 + 50 =
      // 140, so that neighbouring keyframes can be told apart.
      const cv::Mat picture(48, 64, CV_8UC3, cv::Scalar(40, 90 + input.frameTimestamp() % 100, 200));
      cv::imwrite(name + ".jpg", picture);
      // Both files are on disk before the answer with their paths is returned, since the screen
      // hands the paths on for processing.
      cv::imwrite(name + "_compressed_.jpg", picture);
      output.setLocalPath(name + ".jpg");
      output.setCompressedPath(name + "_compressed_.jpg");
      return output;
    };
    const std::string panorama = (temp / "flow_pano.jpg").string();
    cv::imwrite(panorama, cv::Mat(48, 128, CV_8UC3, cv::Scalar(200, 90, 40)));
    // Set before the recording starts, so the engine has its result ready when the stop asks for
    // it. The nine numbers are the 3 x 3 identity matrix.
    flowEngine->result = test::stitchResult(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, panorama);
    flow->adapter()->startRecording();
    widget_test::settle();
    deliverFrames(7);  // the engine gets frames from the fifth on: three keyframes
    // Sends the stop straight to the state machine, without the screen's button. The review is
    // presented during the settle that follows, so the presented screen can be read only after it.
    flow->adapter()->stateMachine().send(StitchFlowEvent::stopRecording());
    widget_test::settle();
    return dynamic_cast<StitchFlowEditController*>(controller->presentedScreen());
  }
  // Moves the virtual clock for work that waits for a time, such as the keyframe handover: three
  // keyframes 0.2 s apart fit well within the 1 s the tests use.
  void advance(std::chrono::milliseconds time) {
    mainQueue->advance(time);
    widget_test::settle();
  }

  // Members are built from top to bottom, so the queues, the device model and the motion source
  // are already in force when the controller further down is made; one test below relies on a
  // controller taking its queue provider at construction.
  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(mainQueue)};
  platform::ScopedDeviceModel phone{"iPhone10,4"};  // films 1920 x 1080
  std::shared_ptr<platform::FakeCaptureDevice> camera =
      platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInWideAngleCamera, "wide");
  std::shared_ptr<platform::ScriptedMotionSource> motion = std::make_shared<platform::ScriptedMotionSource>();
  platform::ScopedMotionSource motionScope{motion};
  // Comes before flowSettings, whose initialiser already builds a path in it.
  platform::test::TempFolder temp;
  std::shared_ptr<test::FakeVideoEngine> videoEngine = std::make_shared<test::FakeVideoEngine>();
  std::shared_ptr<FlowStitchConfigManager> flowSettings =
      FlowStitchConfigManager::create(temp / "documents", platform::UrlSession::shared(), "");
  std::shared_ptr<test::FakeFlowEngine> flowEngine = std::make_shared<test::FakeFlowEngine>();
  std::shared_ptr<test::FakeRecorder> recorder = std::make_shared<test::FakeRecorder>();
  // Must stay above the host, which keeps a reference to it: in this order the transcript is
  // destroyed after the fixture's own pointer to the host.
  entry_test::Transcript transcript;
  std::shared_ptr<entry_test::RecordingHost> host = std::make_shared<entry_test::RecordingHost>(transcript);
  std::shared_ptr<ParentStitchController> controller = platform::makeScreen<ParentStitchController>();
  std::int64_t frame = 0;
};

TEST_F(ParentStitchControllerTest, StartUpReportsTheConfigurationTwiceThenLifecycleAndVersion) {
  CameraConfig config;
  config.userSelectedStitchingMode = 1;
  config.stitchingMinCount = 5;
  config.stitchingMaxCount = 3;  // below the minimum: the normalisation changes it
  controller->setCameraConfig(config);
  controller->setStitchingCallback(host);
  // Values left over as if from an earlier session. Start-up has to put them back to 1 and 0x0,
  // which the end of the test checks.
  Constants::setZoomRatio(2.5f);
  Constants::setActiveResolution({1920, 1080});
  // Taken before the presentation, because the normalisation changes the controller's
  // configuration in place; afterwards the values of the first report could no longer be read from
  // it.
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
  // A known place is planted first. Without it the record could be the default one simply because
  // nothing had touched it, and the test would prove nothing.
  Constants::setLocationInfo({31.2, 121.5, 8, "2024-05-01 10:00:00", "GPS"});
  present();
  EXPECT_EQ(Constants::locationInfo(), LocationInfo{});
}

TEST_F(ParentStitchControllerTest, ADeniedCameraShowsTheAlertAndTriesAgainAtTheNextAppearance) {
  // Takes the place of the discovery the fixture's constructor installed, this time with no camera
  // and access denied, before the controller appears.
  platform::installCaptureDeviceDiscovery(std::make_shared<platform::CaptureDeviceDiscovery>(
      std::vector<std::shared_ptr<platform::CaptureDevice>>{}, platform::AuthorizationStatus::denied));
  bool settingsOpened = false;
  // Stands in for the system's settings page, so the test can see that the alert's right button
  // asks for it.
  controller->openSystemSettings = [&] { settingsOpened = true; };
  controller->setStitchingCallback(host);
  present();
  // Drops the start-up reports, so that the empty transcript below speaks only of the alert and
  // its button.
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

  installCamera();  // the user allowed the camera meanwhile
  // Covering the entry screen with an empty one and dismissing that makes it appear a second time,
  // which sets off the new attempt at the camera.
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
  // A single child means that the old screen was removed and not just covered; the new one must
  // also fill the controller's whole view.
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
  // Calls the model's callback as a finished shot would, with a picture in memory. The settle lets
  // the relay store it as P1.jpg, named after the photo's id, and only then tell the host.
  series->model().takeSinglePhotoCallback(true, cv::Mat(48, 64, CV_8UC3, cv::Scalar(40, 90, 200)), 1, "{}", "P1", 0);
  widget_test::settle();
  const std::string path = *ImageUtils::withDirectory("P1.jpg");
  // RecordingHost parses a JSON report and dumps it again, so a report spelled with nlohmann::json
  // matches it in key order and spacing.
  const std::string report =
      nlohmann::json({{"Classic", {{"imagePath", path}, {"index", 1}, {"imageId", "P1"}, {"pair", "{}"}}}}).dump();
  EXPECT_EQ(transcript.lines(), (Lines{"takeSinglePhoto " + path + " 1 P1 {}", "SDK_Stitching " + report}));

  // The call comes from the screen that is about to be replaced, and removing it at once could
  // destroy the model while its callback still runs. So clearAll is heard within the call, and the
  // exchange waits for the settle.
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
  // Asking for the view loads the controller, and loading is what connects it to the one
  // process-wide reporter. The fixture's controller loads second and so takes the reports over.
  other->view();
  controller->setStitchingCallback(host);
  controller->view();
  transcript.clear();
  otherTranscript.clear();
  LogReporter::shared().onTaggedLog("T", "m");
  EXPECT_EQ(transcript.lines(), Lines{"T m"});
  EXPECT_EQ(otherTranscript.lines(), Lines{});

  // The controller was not presented here, so dropping the fixture's pointer ends it. Its farewell
  // still reaches the host, but the report after it must not.
  controller.reset();
  widget_test::settle();
  EXPECT_EQ(transcript.lines(), (Lines{"T m", "SDK_Lifecycle VantelleSDK deinit"}));
  LogReporter::shared().onTaggedLog("T", "later");
  EXPECT_EQ(transcript.lines().size(), 2u) << "a controller that is gone hears nothing";
}

TEST_F(ParentStitchControllerTest, EachModeEmbedsItsScreenWithTheMappedLimits) {
  struct Case {
    std::int64_t mode;
    std::string screen;
  };
  for (const Case& c : {Case{0, "classic"}, Case{2, "classic"}, Case{-1, "classic"}, Case{99, "classic"},
                        Case{1, "video"}, Case{3, "flow"}}) {
    SCOPED_TRACE(c.mode);
    // Each round needs a new controller, since the embedded screen is chosen when the controller
    // is presented; the new one also needs its capture services set again.
    controller = platform::makeScreen<ParentStitchController>();
    controller->captureServices = captureServices();
    CameraConfig& config = controller->cameraConfig();
    // The 0 and the -1 count as unset and must arrive at the screens as 200 and 45, while the
    // pitch of 30 passes through unchanged.
    config.stitchingMaxCount = 0;
    config.allowRoll = -1;
    config.allowPitch = 30;
    config.allowVelocity = 0;
    present(c.mode);
    EXPECT_EQ(embedded<StitchCameraViewController>() != nullptr, c.screen == "classic");
    if (const auto* video = embedded<StitchVideoViewController>()) {
      EXPECT_EQ(c.screen, "video");
      const VideoScreenSettings& settings = const_cast<StitchVideoViewController*>(video)->settings();
      EXPECT_EQ(settings.stitchingMaxCount, 200);
      EXPECT_EQ(settings.yawValue, 45.0f);
      EXPECT_EQ(settings.pitchValue, 30.0f);
      EXPECT_NE(video->btnStartTake(), nullptr) << "its interface is built once it is embedded";
    }
    if (const auto* flow = embedded<StitchFlowViewController>()) {
      EXPECT_EQ(c.screen, "flow");
      EXPECT_EQ(flow->allowRoll, 45.0f);
      EXPECT_EQ(flow->allowPitch, 30.0f);
      EXPECT_EQ(flow->allowVelocity, 0.0f);
      EXPECT_EQ(flow->cameraConfig.userSelectedStitchingMode, 3);
    }
    EXPECT_EQ(controller->currentStitchController()->view()->geometry(), controller->view()->rect());
    // One picture for each screen: modes 2, -1 and 99 would write "mode_classic" again.
    if (c.mode == 0 || c.mode == 1 || c.mode == 3) widget_test::saveScreenshot(window, "mode_" + c.screen);
    // Takes this round's controller off the root screen, so that the next round can present its
    // own there.
    root->dismiss(false);
    widget_test::settle();
  }
}

TEST_F(ParentStitchControllerTest, AVideoCaptureReachesTheHostInItsOrderThroughTheRealScreen) {
  present(1);
  auto* video = embedded<StitchVideoViewController>();
  ASSERT_NE(video, nullptr);
  deliverFrames(1);
  transcript.clear();
  video->didStartTakePhoto();
  takeVideoPhotos(3);
  widget_test::saveScreenshot(window, "video_three_photos");
  video->didUndoPhoto();
  deliverFrames(3);  // the undo is done on the next frame the pipeline takes
  video->stopSwitch()->stateChanges();
  widget_test::settle();
  widget_test::saveScreenshot(window, "video_stopped");
  video->finishTakePhoto();
  widget_test::settle();

  const Lines calls = hostCalls(transcript.lines());
  EXPECT_EQ(kinds(calls), (Lines{"takeSinglePhoto", "SDK_Stitching", "takeSinglePhoto", "SDK_Stitching",
                                 "takeSinglePhoto", "SDK_Stitching", "delPhoto", "endTakePhoto", "SDK_Stitching"}));
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(field(calls[6], 1), field(calls[4], 1)) << "the last photo withdrawn";
  EXPECT_EQ(field(calls[2], 2), "2");
  EXPECT_NE(calls[1].find("\"Video\""), std::string::npos) << calls[1];
  // The path of endTakePhoto stands in brackets, so word 1 has to open with "[" and end with the
  // preview's file name and "]".
  EXPECT_EQ(field(calls[7], 1).rfind("[", 0), 0u);
  EXPECT_TRUE(field(calls[7], 1).ends_with("preview.jpg]")) << calls[7];
  EXPECT_FALSE(entryShown()) << "the entry screen leaves at the end";
  widget_test::saveScreenshot(window, "video_finished_dismissed");
}

TEST_F(ParentStitchControllerTest, AVideoCancelReachesTheHostAtOnce) {
  present(1);
  auto* video = embedded<StitchVideoViewController>();
  ASSERT_NE(video, nullptr);
  transcript.clear();
  video->cancelClick();  // no photo: no question
  EXPECT_EQ(hostCalls(transcript.lines()), Lines{"cancelTakePhoto"}) << "on the calling turn";
  widget_test::settle();
  EXPECT_FALSE(entryShown());
}

TEST_F(ParentStitchControllerTest, ModeSwitchesGoBetweenVideoAndPhotoSeriesAndKeepTheLabel) {
  controller->cameraConfig().isAllowSelectStitchingMode = true;
  present(1);
  // A shared pointer keeps the first screen alive after its removal. The test can then look at its
  // camera session and call it again, and the second video screen cannot be given the same
  // address, which keeps the later comparison meaningful.
  const auto first = std::dynamic_pointer_cast<StitchVideoViewController>(controller->currentStitchController()->shared_from_this());
  ASSERT_NE(first, nullptr);
  deliverFrames(1);
  ASSERT_TRUE(first->model().session()->isRunning());
  transcript.clear();
  first->model().changeTakeMode();
  EXPECT_EQ(hostCalls(transcript.lines()), Lines{"clearAll"});
  widget_test::settle();
  auto* series = embedded<StitchCameraViewController>();
  ASSERT_NE(series, nullptr);
  EXPECT_FALSE(first->model().session()->isRunning()) << "the removed screen's camera stops";
  EXPECT_EQ(controller->children().size(), 1u);
  widget_test::saveScreenshot(window, "switched_to_photo_series");

  transcript.clear();
  // The photo-series screen is embedded by now, but the label follows the mode in the
  // configuration, which the switch leaves at 1; the report therefore still says Video.
  series->model().takeSinglePhotoCallback(true, cv::Mat(48, 64, CV_8UC3, cv::Scalar(40, 90, 200)), 1, "{}", "S1", 0);
  widget_test::settle();
  const Lines calls = hostCalls(transcript.lines());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].rfind("SDK_Stitching {\"Video\":", 0), 0u) << "the configured mode's label: " << calls[1];

  transcript.clear();
  series->model().changeTakeModeCallBack(true);
  widget_test::settle();
  EXPECT_EQ(hostCalls(transcript.lines()), Lines{"clearAll"});
  auto* second = embedded<StitchVideoViewController>();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first.get());
  EXPECT_NE(second->btnStartTake(), nullptr) << "the new video screen is built";

  transcript.clear();
  // A cancel from the embedded screen would tell the host and close the entry screen. From a
  // screen that has been replaced it must do neither, or the user would lose the capture in
  // progress.
  first->model().cancelClick();  // the discarded screen is not heard
  widget_test::settle();
  EXPECT_EQ(hostCalls(transcript.lines()), Lines{});
  EXPECT_TRUE(entryShown());
}

TEST_F(ParentStitchControllerTest, AFlowCaptureReachesTheHostEvenAfterTheEntryScreenIsGone) {
  // The photo processing's own queue is held back, so the dismissal visibly comes first.
  const auto processing = std::make_shared<platform::ManualExecutor>();
  {
    // In force only while the controller is made, so its photo processing keeps the queue held
    // back here, while the screens embedded later use the window's main queue again.
    platform::ScopedQueueProvider serviceQueues(std::make_shared<platform::ManualQueueProvider>(processing));
    controller = platform::makeScreen<ParentStitchController>();
  }
  controller->captureServices = captureServices();
  // Processing can post to the main queue and the main queue can post more processing, so both run
  // in turn until a drain finds nothing left.
  const auto runAll = [&] {
    do widget_test::settle();
    while (processing->drain() > 0);
  };
  present(3);
  transcript.clear();
  auto* review = captureFlowToReview();
  ASSERT_NE(review, nullptr) << "the review opens on completion";
  advance(std::chrono::seconds(1));  // the handover: a keyframe every 0.2 s
  runAll();
  widget_test::saveScreenshot(window, "flow_review");
  // Read now, because the controller and its flow screen are gone by the time the file is checked
  // again. The assertion below makes sure that its later absence means a deletion.
  const std::string video = embedded<StitchFlowViewController>()->adapter()->sessionPaths()->videoURL.string();
  ASSERT_TRUE(std::filesystem::exists(video));
  const Lines keyframes = {"takeSinglePhoto", "SDK_Stitching", "takeSinglePhoto", "SDK_Stitching", "takeSinglePhoto",
                           "SDK_Stitching"};
  EXPECT_EQ(kinds(hostCalls(transcript.lines())), keyframes);

  review->model().submitTapped();
  widget_test::settle();
  EXPECT_FALSE(entryShown()) << "the review's submit closes the whole stack";
  EXPECT_EQ(kinds(hostCalls(transcript.lines())), keyframes) << "the panorama is still in work";
  controller.reset();  // the host lets go of the dismissed entry screen
  runAll();

  const Lines calls = hostCalls(transcript.lines());
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(field(calls[0], 2), "1");
  EXPECT_EQ(field(calls[4], 2), "3");
  EXPECT_NE(calls[1].find("\"Flow\""), std::string::npos) << calls[1];
  EXPECT_EQ(calls[6].rfind("endTakePhoto [" + (temp / "flow_pano.jpg").string() + "] {", 0), 0u) << calls[6];
  EXPECT_EQ(calls[7].rfind("SDK_Stitching {\"Flow\":{\"imagePath\"", 0), 0u) << calls[7];
  EXPECT_FALSE(std::filesystem::exists(video)) << "the video goes unless it is uploaded";
}

TEST_F(ParentStitchControllerTest, LeavingAFlowCaptureEndsItForTheHost) {
  // Quitting the review tells the host to clear what it was given, whereas going back before
  // anything was recorded sends it nothing.
  const struct {
    std::string how;
    Lines heard;
  } cases[] = {{"review quit", {"clearAll"}}, {"back", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    controller = platform::makeScreen<ParentStitchController>();
    controller->captureServices = captureServices();
    present(3);
    // Held by a shared pointer so that the screen outlives its dismissal and can still send the
    // late results further down.
    const auto flow = std::dynamic_pointer_cast<StitchFlowViewController>(controller->currentStitchController()->shared_from_this());
    ASSERT_NE(flow, nullptr);
    transcript.clear();
    if (c.how == "back") {
      flow->uiManagerDidTapBackButton();
    } else {
      auto* review = captureFlowToReview();
      ASSERT_NE(review, nullptr);
      // Cleared a second time, because the capture on the way to the review may have reported to
      // the host; only what quitting sends is to be compared.
      transcript.clear();
      review->model().quit();
    }
    widget_test::settle();
    EXPECT_FALSE(entryShown());
    EXPECT_EQ(hostCalls(transcript.lines()), c.heard);

    // What the screen still sends is dropped: a late keyframe, a late result, a re-do.
    const std::string late = (temp / "late.jpg").string();
    // A real picture, so that a dropped result cannot be put down to a file that could not be
    // read.
    cv::imwrite(late, cv::Mat(48, 64, CV_8UC3, cv::Scalar(40, 90, 200)));
    flow->takeSinglePhotoCallback(late, 9, "", "LATE");
    advance(std::chrono::seconds(1));
    flow->endTakePhotoCallback(late, "{}", "");
    advance(std::chrono::seconds(1));
    flow->clearAll();
    advance(std::chrono::seconds(1));
    // The transcript has not been cleared since the screen was left, so after a review quit it
    // must still hold exactly one clearAll; one more from the late re-do would show here. The
    // second advanced after each late call gives delayed work time to arrive.
    EXPECT_EQ(hostCalls(transcript.lines()), c.heard);
  }
}

}  // namespace
}  // namespace vantelle
