// The flow capture screen itself: a screenshot per phase over fake cameras, and a whole capture with
// the real engine and recorder on a shelfsim recording, from the record tap to the host's result.
#include <chrono>
#include <filesystem>
#include <thread>

#include <QLabel>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
extern "C" {
#include <libavutil/log.h>
}

#include "StitchModules/Controllers/ProgressAlertView.h"
#include "StitchModules/Controllers/StitchFlowEditController.h"
#include "StitchModules/Controllers/StitchFlowViewController.h"
#include "StitchModules/Managers/FlowStitchConfigManager.h"
#include "support/Eventually.h"
#include "View/AlertManager.h"
#include "View/CustomAlertHelper.h"
#include "cameras/Recordings.h"
#include "foundation/TempFolder.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/devices/ReplayCaptureDevice.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/net/UrlSession.h"
#include "platform/qt/HostWindow.h"
#include "views/ViewsTest.h"

namespace vantelle {
namespace {

using Phase = StitchFlowPhase;

// The flow screen as the entry screen's child over the whole window, every queue on the window's main
// queue, the settings store and the capture folders in a temporary folder.
class FlowScreenTest : public views_test::ViewsTest {
 protected:
  // The libav log level is global to the process, so this also quiets the tests that run after
  // this fixture.
  FlowScreenTest() { av_log_set_level(AV_LOG_ERROR); }

  // Puts a discovery with this one device and granted access in force, replacing any earlier one.
  // Call it before open(), which runs the camera set-up.
  void installCamera(std::shared_ptr<platform::CaptureDevice> device) {
    discovery.emplace(std::make_shared<platform::CaptureDeviceDiscovery>(
        std::vector<std::shared_ptr<platform::CaptureDevice>>{std::move(device)},
        platform::AuthorizationStatus::authorized, [] { return true; }));
  }
  // Makes the screen, shows it and lets the camera set-up finish.
  void open() {
    // Services and callbacks are assigned before view() is first called below, so the set-up run
    // by the final drain already works in the temporary folder.
    screen->services.caches = temp.path() / "caches";
    screen->services.settings = settings;
    screen->takeSinglePhotoCallback = [this](const std::string& path, std::int64_t index, const std::string&,
                                             const std::string&) { photos.emplace_back(path, index); };
    screen->endTakePhotoCallback = [this](const std::string& panorama, const std::string& info,
                                          const std::string& video) { results.push_back({panorama, info, video}); };
    root->addChild(screen);
    screen->view()->setParent(&rootView);
    screen->view()->setGeometry(rootView.rect());
    screen->view()->show();
    drain();
  }
  // A task may queue another, so this repeats until a pass runs nothing, then lets Qt catch up. It
  // doesn't move the manual clock: delayed work needs mainQueue->advance().
  void drain() {
    while (mainQueue->drain() > 0) {
    }
    widget_test::settle();
  }
  // Drains until `done` holds (the engine works on its own thread); whether it did before the hang ceiling.
  template <class Done>
  bool drainUntil(Done done) {
    // Each try drains first, so whatever the engine's thread has posted to the main queue runs
    // here, on the test's thread, before `done` reads the state.
    return test_support::eventually([&] {
      drain();
      return done();
    });
  }
  Phase phase() const { return screen->adapter()->stateMachine().phase(); }

  // Members are built in this order, so the manual queues are in force before the settings and the
  // screen are made, and outlast both.
  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(mainQueue)};
  // Empty until a test picks its cameras.
  std::optional<platform::ScopedCaptureDeviceDiscovery> discovery;
  platform::test::TempFolder temp;
  std::shared_ptr<FlowStitchConfigManager> settings =
      FlowStitchConfigManager::create(temp.path() / "documents", platform::UrlSession::shared(), "");
  std::shared_ptr<StitchFlowViewController> screen = platform::makeScreen<StitchFlowViewController>();
  std::vector<std::pair<std::string, std::int64_t>> photos;
  // The three strings of endTakePhotoCallback in order: a path to the panorama, JSON text, and the
  // video string.
  struct Result {
    std::string panorama, info, video;
  };
  std::vector<Result> results;
};

// Feeds the screen model hand-made contexts instead of stepping the state machine, so each phase
// can be shown without recording anything. phase() therefore says nothing useful here.
TEST_F(FlowScreenTest, EachPhaseOnScreen) {
  installCamera(platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInWideAngleCamera, "wide"));
  open();
  ASSERT_NE(screen->uiManager()->rightControlView(), nullptr) << "controls follow a successful camera set-up";
  widget_test::saveScreenshot(rootView, "idle");

  StitchFlowContext recording;
  recording.recording = RecordingContext{};
  recording.recording->formatTime = "00:00:07";
  screen->screenModel()->handleStateChange(Phase::recording, recording);
  drain();
  EXPECT_TRUE(screen->uiManager()->btnBack()->isHidden());
  EXPECT_FALSE(screen->uiManager()->timerLabel()->isHidden());
  EXPECT_EQ(screen->uiManager()->timerLabel()->text(), "00:00:07");
  widget_test::saveScreenshot(rootView, "recording");

  // Copied from the recording context, so the elapsed time stays set beside the reason.
  StitchFlowContext interrupted = recording;
  interrupted.interruptionReason = InterruptionReason::maxDurationReached(1004);
  screen->screenModel()->handleStateChange(Phase::interrupted, interrupted);
  drain();
  widget_test::saveScreenshot(rootView, "interrupted");
  // Clears the alert of the interruption so that it can't cover the next screenshots. The alert
  // state is shared, not owned by the screen.
  CustomAlertHelper::dismissCurrent();
  AlertManager::shared().reset();

  screen->screenModel()->handleStateChange(Phase::processing, recording);
  drain();
  EXPECT_FALSE(screen->uiManager()->maskLoadingView()->isHidden());
  widget_test::saveScreenshot(rootView, "processing");

  // Starts from `recording`, not `interrupted`, so the error is the only thing added.
  StitchFlowContext failed = recording;
  failed.error = FlowError::stitchingFailed(602);
  screen->screenModel()->handleStateChange(Phase::failed, failed);
  drain();
  EXPECT_TRUE(screen->uiManager()->maskLoadingView()->isHidden());
  widget_test::saveScreenshot(rootView, "failed");
}

// Access is granted but the device list is empty, so the set-up fails for want of a camera and not
// of permission. installCamera() can't express this, as it always lists one device.
TEST_F(FlowScreenTest, CameraSetupFailureShowsTheCameraAlert) {
  discovery.emplace(std::make_shared<platform::CaptureDeviceDiscovery>(
      std::vector<std::shared_ptr<platform::CaptureDevice>>{}, platform::AuthorizationStatus::authorized,
      [] { return true; }));
  open();
  EXPECT_EQ(screen->uiManager()->rightControlView(), nullptr);
  ASSERT_NE(CustomAlertHelper::currentMask(), nullptr);
  widget_test::saveScreenshot(rootView, "camera_failed");
}

// Two manual clocks drive this test: replayClock releases the recorded frames and mainQueue runs
// the app. The fixed seed keeps the simulated walk the same on each run.
TEST_F(FlowScreenTest, AWholeCaptureReachesTheHost) {
  shelfsim::SimulationSpec spec;
  spec.seed = 7;
  spec.frames = 300;
  spec.path = shelfsim::PathKind::StepRight;
  const shelfsim::Simulation simulation(spec);
  const auto recording = test::writeRecording(simulation, temp.path() / "recording", shelfsim::RecordingFormat::Mp4);
  const auto replayClock = std::make_shared<platform::ManualExecutor>();
  auto opened = platform::ReplayCaptureDevice::open(recording, {replayClock});
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::ReplayCaptureDevice>>(opened));
  installCamera(std::get<std::shared_ptr<platform::ReplayCaptureDevice>>(opened));
  open();
  ASSERT_NE(screen->uiManager()->btnStartTake(), nullptr);

  // The button is 64 x 64, so (32, 32) is its centre.
  widget_test::click(window, screen->uiManager()->btnStartTake()->mapTo(&window, QPoint(32, 32)));
  drain();
  ASSERT_EQ(phase(), Phase::recording);
  // At 30 frames a second an interval is 33,333.3 microseconds. Three rounded-up steps make
  // 100,002, just past three frames; rounded down they would make 99,999 and fall behind.
  const auto step = std::chrono::microseconds(33'334);  // a frame interval, rounded up
  // Deliver the due frame, let the app handle it, then move both clocks by the same step so they
  // stay together. 300 steps cover about 10 seconds. An early end of recording stops the loop and
  // fails the assertion after it.
  for (int frame = 0; frame < spec.frames && phase() == Phase::recording; ++frame) {
    replayClock->drain();
    drain();
    replayClock->advance(step);
    mainQueue->advance(step);
  }
  ASSERT_EQ(phase(), Phase::recording);
  // Only the app's clock moves, so no further frame is released.
  mainQueue->advance(std::chrono::seconds(1));  // past the record button's debounce
  widget_test::click(window, screen->uiManager()->btnStartTake()->mapTo(&window, QPoint(32, 32)));
  // Waits for any phase beyond these two, so a failed capture ends the wait at once and the next
  // assertion names the phase.
  ASSERT_TRUE(drainUntil([&] { return phase() != Phase::processing && phase() != Phase::recording; }));
  ASSERT_EQ(phase(), Phase::completed);

  // The entry screen, the outermost parent, presents the review.
  auto* review = dynamic_cast<StitchFlowEditController*>(root->presentedScreen());
  ASSERT_NE(review, nullptr) << "the review opens on completion";
  const std::size_t keyframes = screen->adapter()->stateMachine().context().result->takeImages.size();
  // Runs delayed work due within a minute, without really waiting, before the photos are counted.
  mainQueue->advance(std::chrono::seconds(60));
  drain();
  // Without this lower bound, no photos and no keyframes would count as equal.
  EXPECT_GE(photos.size(), 3u);
  EXPECT_EQ(photos.size(), keyframes);
  // Indices start at 1 and follow the order of delivery: photos[0] carries 1, photos[2] carries 3.
  for (std::size_t i = 0; i < photos.size(); ++i) EXPECT_EQ(photos[i].second, static_cast<std::int64_t>(i + 1));
  widget_test::saveScreenshot(*review->view(), "review");

  // Submits through the review's model, and the result must come back once through the capture
  // screen's own callback.
  review->model().submitTapped();
  drain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(results[0].panorama)) << results[0].panorama;
  EXPECT_EQ(nlohmann::json::parse(results[0].info).at("stitchingInfoVersion"), 3);
}

}  // namespace
}  // namespace vantelle
