// The flow capture's orchestrator on fake engine and recorder and the flow camera over fake cameras,
// in virtual time: transitions and their side effects, the frame path, publication, submit, teardown.
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "StitchModules/Managers/FlowStitchManager.h"
#include "Tools/AIDrawHelper.h"
#include "Tools/RecordingManager.h"
#include "Tools/SDKCrashHandler.h"
#include "Utils/NotificationNames.h"
#include "flow_capture/FlowCaptureTest.h"
#include "platform/foundation/UserDefaults.h"

namespace vantelle {
namespace {

using Phase = StitchFlowPhase;
using test::engineAnswer;
using test::stitchResult;

constexpr std::array<float, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Observers run inside the call: tests read what was submitted right after it, without settling
// the queues.
void post(const char* name) { platform::NotificationCenter::shared().post({name, nullptr, nullptr}); }

// Tests call make() themselves, so an engine or recorder changed or replaced before that call is
// the one the adapter works with.
class StitchFlowAdapterTest : public test::FlowCaptureTest {
 protected:
  void SetUp() override {
    FlowCaptureTest::SetUp();
    // Every frame the engine is offered becomes a keyframe.
    engine->answer = [](const lindqor::NSFrameDataInput& input) { return engineAnswer(input, true); };
    // The first argument comes back as stitchingInfoVersion in the submit text.
    engine->result = stitchResult(3, kIdentity, "/capture/panorama.jpg");
  }

  // Settling carries the capture through processing to its end when the engine has a result. A
  // test that needs to stay in processing sends the event itself.
  void stopRecording() {
    adapter->stateMachine().send(StitchFlowEvent::stopRecording());
    settle();
  }
};

// One step of a scenario.
struct Action {
  enum Kind { start, frames, stop, engineError, wait, background, reset } kind;
  double amount = 0;  // frames; the error code; seconds
};

TEST_F(StitchFlowAdapterTest, Scenarios) {
  const Action start{Action::start}, stop{Action::stop}, background{Action::background}, reset{Action::reset};
  const auto frames = [](int n) { return Action{Action::frames, double(n)}; };
  const auto engineError = [](int code) { return Action{Action::engineError, double(code)}; };
  const auto wait = [](double seconds) { return Action{Action::wait, seconds}; };
  const std::string started = "FlowStitch start", stopped = "FlowStitch stop", interrupted = "FlowStitch interrupt",
                    wasReset = "FlowStitch reset";
  struct Scenario {
    const char* name;
    std::vector<Action> script;
    std::vector<Phase> path;  // published, repeats left out, from the initial idle on
    std::optional<FlowError> error;
    std::optional<InterruptionReason> interruption;
    std::vector<std::string> logs;  // "SDK_Stitching" texts
    int finishes = 0;               // of the recorder
    int stops = 0;                  // of the engine
    std::int64_t minKeyframes = 0;
    std::int64_t maxSeconds = 45;
    bool engineStarts = true;
    bool engineAnswersStop = true;
  };
  // The first four frames of a recording do not reach the engine and each later one becomes a
  // keyframe. So frames(4) gives no keyframe, frames(6) gives two, and frames(7) gives three,
  // which falls short of a minimum of 5. A stop refused for that reason fails the capture without
  // finishing the recorder or stopping the engine, hence the zero counts.
  const Scenario scenarios[] = {
      {"a whole capture", {start, frames(8), stop}, {Phase::idle, Phase::recording, Phase::processing, Phase::completed},
       {}, {}, {started, stopped}, 1, 1},
      {"3 keyframes, 5 needed", {start, frames(7), stop}, {Phase::idle, Phase::recording, Phase::failed},
       FlowError::minKeyframes(), {}, {started, interrupted}, 0, 0, 5},
      {"no keyframe", {start, frames(4), stop}, {Phase::idle, Phase::recording, Phase::failed},
       FlowError::noKeyframes(), {}, {started, interrupted}},
      {"the engine refuses to start", {start}, {Phase::idle, Phase::failed}, FlowError::stitchingFailed(-1), {},
       {interrupted}, 0, 0, 0, 45, false},
      {"606 interrupts, stop still stitches", {start, frames(6), engineError(606), stop},
       {Phase::idle, Phase::recording, Phase::interrupted, Phase::processing, Phase::completed}, {}, {},
       {started, interrupted, stopped}, 1, 1},
      {"606 interrupts", {start, frames(6), engineError(606)}, {Phase::idle, Phase::recording, Phase::interrupted}, {},
       InterruptionReason::sdkError(606), {started, interrupted}},
      {"607 fails", {start, frames(6), engineError(607)}, {Phase::idle, Phase::recording, Phase::failed},
       FlowError::stitchingFailed(607), {}, {started, interrupted}},
      {"no result within 60 s", {start, frames(6), stop, wait(59.9)},
       {Phase::idle, Phase::recording, Phase::processing}, {}, {}, {started, stopped}, 1, 1, 0, 45, true, false},
      {"no result after 60 s", {start, frames(6), stop, wait(60.1)},
       {Phase::idle, Phase::recording, Phase::processing, Phase::failed}, FlowError::timeout(60000), {},
       {started, stopped, interrupted}, 1, 1, 0, 45, true, false},
      {"the longest recording", {start, wait(2.05)}, {Phase::idle, Phase::recording, Phase::interrupted}, {},
       InterruptionReason::maxDurationReached(1004), {started, interrupted}, 0, 0, 0, 2},
      {"background while recording", {start, frames(2), background},
       {Phase::idle, Phase::recording, Phase::interrupted}, {}, InterruptionReason::systemInterrupted(),
       {started, interrupted}},
      {"background while processing", {start, frames(6), stop, background},
       {Phase::idle, Phase::recording, Phase::processing}, {}, {}, {started, stopped}, 1, 1, 0, 45, true, false},
      {"background while idle", {background}, {Phase::idle}, {}, {}, {}},
      {"reset while processing", {start, frames(6), stop, reset},
       {Phase::idle, Phase::recording, Phase::processing, Phase::idle}, {}, {}, {started, stopped, wasReset}, 1, 1, 0,
       45, true, false},
      {"reset while idle", {reset}, {Phase::idle}, {}, {}, {}},
      {"a second error while failed", {start, frames(6), engineError(607), engineError(602)},
       {Phase::idle, Phase::recording, Phase::failed}, FlowError::stitchingFailed(602), {},
       {started, interrupted, interrupted}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // The scenarios share one fixture, so what the previous one published and logged has to go
    // first.
    published.clear();
    taggedLogs.clear();
    // make() copies the engine and recorder pointers into the services, so fresh fakes must be in
    // place before it. SetUp() configured only the engine it found, so the answer is set again
    // here.
    engine = std::make_shared<test::FakeFlowEngine>();
    engine->answer = [](const lindqor::NSFrameDataInput& input) { return engineAnswer(input, true); };
    // Without a result the fake leaves the stop unanswered, and the adapter stays in processing
    // until a timeout or a reset.
    if (s.engineAnswersStop) engine->result = stitchResult(3, kIdentity, "/capture/panorama.jpg");
    engine->startAnswer = s.engineStarts;
    recorder = std::make_shared<test::FakeRecorder>();
    make(s.minKeyframes, s.maxSeconds);
    // Cleared a second time so that only the logs of the script are compared, not those of the
    // set-up.
    taggedLogs.clear();
    for (const Action& a : s.script) {
      switch (a.kind) {
        case Action::start: adapter->startRecording(); break;
        case Action::frames: deliverFrames(static_cast<int>(a.amount)); break;
        case Action::stop: stopRecording(); break;
        // The code decides the outcome: 606 interrupts a recording that a later stop can still
        // stitch, while 607 fails it. A further 602 in the failed phase replaces the stored error
        // and is logged as one more interrupt.
        case Action::engineError: engine->report(static_cast<int>(a.amount)); break;
        // The waits of 59.9 and 60.1 s lie on either side of the 60 s limit for a result, with 100
        // ms steps in between.
        case Action::wait: advance(a.amount); break;
        case Action::background: post(NotificationNames::appDidEnterBackground); break;
        case Action::reset: adapter->stateMachine().send(StitchFlowEvent::reset()); break;
      }
      settle();
    }
    // Repeats of a phase are left out here, so a second error while failed shows in the error and
    // the logs but not in the path.
    EXPECT_EQ(phasePath(), s.path);
    EXPECT_EQ(context().error, s.error);
    EXPECT_EQ(context().interruptionReason, s.interruption);
    EXPECT_EQ(stitchingLogs(), s.logs);
    EXPECT_EQ(recorder->calls().finishes, s.finishes);
    EXPECT_EQ(engine->calls().stops, s.stops);
    // The last pair published is the machine's own.
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().phase, phase());
    EXPECT_EQ(published.back().context.error, context().error);
    adapter.reset();
  }
}

TEST_F(StitchFlowAdapterTest, AWholeCaptureFromFramesToTheSubmitText) {
  make();
  std::vector<std::string> submitted;
  adapter->onSubmitResult = [&](const std::string& panorama, const std::string& info, const std::string& video) {
    submitted = {panorama, info, video};
  };
  adapter->startRecording();
  settle();
  const auto paths = *adapter->sessionPaths();
  deliverFrames(8);
  // Every frame goes to the recorder with its count; the engine gets them from the fifth on.
  EXPECT_EQ(recorder->calls().frameCounts, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(engine->calls().frameBytes.size(), 4u);
  EXPECT_EQ(engine->calls().starts, std::vector<float>{1.0f});
  EXPECT_EQ(recorder->calls().setups, std::vector<std::filesystem::path>{paths.videoURL});
  ASSERT_TRUE(context().recording);
  EXPECT_EQ(context().recording->takeImages.size(), 4u);
  // 4 x 1000 / 30 is 133.3 ms, cut to 133.
  EXPECT_EQ(context().recording->takeImages.front(), "/keyframes/keyframe_133.jpg");  // frame 4 of 30 per second

  post(NotificationNames::flowStitchSubmit);  // nothing to submit yet
  EXPECT_TRUE(submitted.empty());
  // Sent without settling, so that the processing phase can be seen: the phase changes inside
  // send(), while the result needs the queues to run. A submit in between finds no result and
  // hands nothing over.
  adapter->stateMachine().send(StitchFlowEvent::stopRecording());
  EXPECT_EQ(phase(), Phase::processing);
  post(NotificationNames::flowStitchSubmit);
  EXPECT_TRUE(submitted.empty());
  settle();
  ASSERT_EQ(phase(), Phase::completed);
  // The result brings together the recorder's video path and the keyframes collected while
  // recording.
  EXPECT_EQ(published.back().context.result->videoPath, paths.videoURL.string());
  EXPECT_EQ(published.back().context.result->takeImages.size(), 4u);

  post(NotificationNames::flowStitchSubmit);
  ASSERT_EQ(submitted.size(), 3u);
  EXPECT_EQ(submitted[0], "/capture/panorama.jpg");
  // Parsed values are compared, so key order and number format do not matter.
  EXPECT_EQ(nlohmann::json::parse(submitted[1]),
            nlohmann::json::parse(R"({"stitchingInfoVersion":3,"info":{"homography":[1,0,0,0,1,0,0,0,1]}})"));
  EXPECT_EQ(submitted[2], paths.videoURL.string());

  // A start while recording is ignored, and still published.
  adapter->startRecording();
  settle();
  // Counted after settling, so the one extra state can only come from the ignored start below.
  const auto count = published.size();
  adapter->startRecording();
  EXPECT_EQ(published.size(), count + 1);
  EXPECT_EQ(published.back().phase, Phase::recording);
  // The first capture and the one begun from completed each started the engine; the ignored start
  // did not reach it.
  EXPECT_EQ(engine->calls().starts.size(), 2u);
}

TEST_F(StitchFlowAdapterTest, ARecordingWithoutVideoHandsOverNoVideoPath) {
  // The recorder finishes but leaves no file, so the result must carry an empty path; the
  // session's own video path would name a file that does not exist.
  recorder->writesFile = false;
  make();
  // A value other than empty tells an empty path handed over from a callback that never ran.
  std::string video = "unset";
  adapter->onSubmitResult = [&](const std::string&, const std::string&, const std::string& path) { video = path; };
  adapter->startRecording();
  deliverFrames(6);
  stopRecording();
  ASSERT_EQ(phase(), Phase::completed);
  EXPECT_EQ(published.back().context.result->videoPath, "");
  post(NotificationNames::flowStitchSubmit);
  EXPECT_EQ(video, "");
}

TEST_F(StitchFlowAdapterTest, SubmitWithoutAUsableHomographyReportsAndHandsOverEmptyInfo) {
  // JSON has no number for NaN, so a single such value makes the whole homography unusable.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    lindqor::NSStitchOutput result;
  } cases[] = {
      {"no homography", stitchResult(0, kIdentity, "/capture/panorama.jpg")},
      {"a value not finite", stitchResult(2, {1, 0, nan, 0, 1, 0, 0, 0, 1}, "/capture/panorama.jpg")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine->result = c.result;
    make();
    std::vector<std::string> submitted;
    adapter->onSubmitResult = [&](const std::string& panorama, const std::string& info, const std::string& video) {
      submitted = {panorama, info, video};
    };
    adapter->startRecording();
    deliverFrames(6);
    stopRecording();
    // Cleared after the capture, so the one log expected below belongs to the submit.
    taggedLogs.clear();
    post(NotificationNames::flowStitchSubmit);
    // Only the info falls back to an empty object; the panorama and the video are still handed
    // over.
    EXPECT_EQ(submitted, (std::vector<std::string>{"/capture/panorama.jpg", "{}", adapter->sessionPaths()->videoURL.string()}));
    ASSERT_EQ(taggedLogs.size(), 1u);
    EXPECT_EQ(taggedLogs[0].first, "SDK_Error");
    adapter.reset();
  }
}

TEST_F(StitchFlowAdapterTest, PaddedFramesReachTheEngineDenselyPacked) {
  wide->setRowAlignment(256);  // 1920-byte rows padded to 2048
  make();
  adapter->startRecording();
  deliverFrames(7);
  const auto calls = engine->calls();
  // Seven frames less the first four leave three. Each holds 3,110,400 bytes; with the padding
  // kept it would be 2048 x 1080 x 3 / 2 = 3,317,760.
  EXPECT_EQ(calls.frameBytes, std::vector<std::size_t>(3, 1920 * 1080 * 3 / 2));
  EXPECT_EQ(calls.orientations, std::vector<std::int32_t>(3, 3));  // the sensor's landscape, right
}

TEST_F(StitchFlowAdapterTest, BoxCentresAreDrawnOnThePreviewAndStayOverFramesWithoutBoxes) {
  make();
  const auto layer = adapter->cameraManager()->createPreviewLayer({0, 0, 390, 844});
  // A layer that is not a point, to show that drawing the points leaves other sublayers in place.
  layer->addSublayer({"focus"});
  int frame = 0;
  engine->answer = [&frame](const lindqor::NSFrameDataInput& input) {
    // No answer is a keyframe, so the points are shown to depend on the boxes alone.
    return engineAnswer(input, false, ++frame == 1 ? std::vector<float>{0.1f, 0.2f, 0.2f, 0.4f, 0.5f, 0.5f, 0.1f, 0.1f}
                                                   : std::vector<float>{});
  };
  adapter->startRecording();
  deliverFrames(6);  // two frames reach the engine: boxes, then none
  ASSERT_EQ(frame, 2);
  const auto sublayers = layer->sublayers();
  // The focus layer and two dots: the second frame, without boxes, neither removed the dots nor
  // added any.
  ASSERT_EQ(sublayers.size(), 3u);
  EXPECT_EQ(sublayers[0].name, "focus");
  // A centre (x, y) in the landscape frame goes to the layer as (y, 1 - x), a quarter turn. The
  // boxes' centres (0.2, 0.4) and (0.55, 0.55) therefore become (0.4, 0.8) and (0.55, 0.45).
  const cv::Point2d expected[] = {layer->layerPointConverted({0.4, 0.8}), layer->layerPointConverted({0.55, 0.45})};
  for (int i = 0; i < 2; ++i) {
    const auto& dot = sublayers[i + 1];
    EXPECT_EQ(dot.name, AIDrawHelper::kPointLayerName);
    // The middle of the dot lies on the point, not its corner.
    EXPECT_NEAR(dot.rect.x + dot.rect.width / 2, expected[i].x, 1e-4);
    EXPECT_NEAR(dot.rect.y + dot.rect.height / 2, expected[i].y, 1e-4);
  }
}

TEST_F(StitchFlowAdapterTest, TheEngineStartsWithTheZoomOfTheLensInUse) {
  make();
  adapter->startRecording();
  settle();
  adapter->stateMachine().send(StitchFlowEvent::reset());
  // Gives the delayed steps of the reset time to run before the lens changes.
  advance(0.3);
  // Starts out as a failure, so a callback that never runs fails the test too; success replaces it
  // with no error.
  std::optional<platform::Error> failure{platform::Error{"unset", 0, ""}};
  adapter->cameraManager()->switchCamera(platform::CaptureDeviceType::builtInUltraWideCamera, 0.5,
                                         [&](auto result) { failure = result; });
  settle();
  ASSERT_FALSE(failure);
  adapter->startRecording();
  settle();
  // The zoom is read at each start: the same adapter passes 1.0 for the wide lens and 0.5 after
  // the switch.
  EXPECT_EQ(engine->calls().starts, (std::vector<float>{1.0f, 0.5f}));
}

TEST_F(StitchFlowAdapterTest, TiltHintsOnlyReportWhileExceededLimitsInterrupt) {
  make();
  std::vector<MotionMonitor::MotionWarningType::Case> hints;
  adapter->onMotionHint = [&](const MotionMonitor::MotionWarningType& w) { hints.push_back(w.kind); };
  adapter->setupMotionMonitoring(45, 45, 1.0f);
  adapter->startRecording();
  settle();
  platform::DeviceMotion motion;
  // 40 degrees stays under the limit of 45 set above but is near enough to it for a hint.
  const double roll = 40 * std::numbers::pi / 180;  // a roll hint
  // Upright gravity is {0, -1, 0}; turned by the roll it is about {0.64, -0.77, 0}.
  motion.gravity = {std::sin(roll), -std::cos(roll), 0};
  sensors->setMotion(motion);
  advance(0.2);
  EXPECT_EQ(hints, std::vector{MotionMonitor::MotionWarningType::Case::rollHint});
  EXPECT_EQ(phase(), Phase::recording);
  // The phone is upright again, so only the rotation, 2.0 against a limit of 1.0, can cause the
  // interruption.
  motion.gravity = {0, -1, 0};
  motion.rotationRate = {0, 2.0, 0};  // turning too fast
  sensors->setMotion(motion);
  advance(0.2);
  // How many warnings come in this time is left open; the last one counts.
  ASSERT_GE(hints.size(), 2u);
  EXPECT_EQ(hints.back(), MotionMonitor::MotionWarningType::Case::tooFast);
  EXPECT_EQ(phase(), Phase::interrupted);
  EXPECT_EQ(context().interruptionReason, InterruptionReason::motionExceeded());
}

TEST_F(StitchFlowAdapterTest, TheCaptureFolderIsNamedAndRemovedByAReset) {
  make();
  const auto paths = *adapter->sessionPaths();
  EXPECT_EQ(paths.cachePath, (caches.path() / "com.quennet.vantelleSDK" / "0101000000").string());
  EXPECT_EQ(paths.videoURL, caches.path() / "com.quennet.vantelleSDK" / "0101000000" / "video_recording.mp4");
  EXPECT_EQ(engine->calls().initialized, std::vector<std::string>{paths.cachePath});
  // The path is stored when the adapter is made, before any recording, and is removed again when
  // the adapter goes.
  EXPECT_EQ(platform::UserDefaults::shared().getString(SDKCrashHandler::kLastRecordingPathKey), paths.cachePath);
  EXPECT_TRUE(std::filesystem::is_directory(paths.cachePath));

  adapter->startRecording();
  deliverFrames(6);
  stopRecording();
  ASSERT_EQ(phase(), Phase::completed);
  // Checked before the reset, so that the missing folder afterwards is known to be the work of the
  // reset.
  EXPECT_TRUE(std::filesystem::exists(paths.videoURL));
  adapter->stateMachine().send(StitchFlowEvent::reset());
  settle();
  EXPECT_FALSE(std::filesystem::exists(paths.cachePath));
  EXPECT_EQ(engine->calls().reinitializations, 1);
  // The next capture uses the same folder.
  adapter->startRecording();
  settle();
  // The session's paths outlive a reset; the adapter does not name a new folder for its next
  // capture.
  EXPECT_EQ(context().recording->cachePath, paths.cachePath);

  adapter.reset();
  EXPECT_FALSE(platform::UserDefaults::shared().getString(SDKCrashHandler::kLastRecordingPathKey));
}

TEST_F(StitchFlowAdapterTest, AResetsFolderRemovalThatEndsAfterTheNewSetUpTimeLeavesTheNextRecordingItsFolder) {
  // The real engine manager, whose set-up 0.2 s after a reset creates the capture folder again, and the
  // real recorder, which cannot open its file in a folder that is gone.
  StitchFlowAdapter::Services services;
  services.engine = FlowStitchManager::make(FlowStitchConfigManager::shared());
  services.recorder = std::make_shared<RecordingManager>();
  make(std::move(services));
  const auto paths = *adapter->sessionPaths();
  // A file in the folder makes the removal visible: were it skipped, this file would still be
  // there at the end.
  std::ofstream(paths.videoURL) << "the video of an earlier take";
  adapter->startRecording();
  settle();
  ASSERT_EQ(phase(), Phase::recording);
  adapter->stateMachine().send(StitchFlowEvent::reset());
  // The main queue passes the set-up time while the removal still waits on its busy background queue.
  main->advance(std::chrono::milliseconds(500));
  // The background queue removes the folder only now, and the set-up has to come after it. A
  // set-up that ran by the clock alone, 0.2 s after the reset, would create the folder first and
  // the late removal would then delete it.
  settle();
  EXPECT_TRUE(std::filesystem::is_directory(paths.cachePath));
  EXPECT_FALSE(std::filesystem::exists(paths.videoURL)) << "the earlier take is removed";
  adapter->startRecording();
  settle();
  EXPECT_EQ(phase(), Phase::recording);
  EXPECT_FALSE(context().error) << "the recorder found no folder";
}

TEST_F(StitchFlowAdapterTest, AnOlderAdapterGoingLeavesTheNewerOnesFolderNamedForTheCrashCapture) {
  auto& defaults = platform::UserDefaults::shared();
  make();
  // The second reference keeps the first adapter alive when make() assigns a new one to `adapter`.
  auto older = adapter;
  const std::string olderFolder = older->sessionPaths()->cachePath;
  advance(1.0);  // the next capture folder is named a second later
  make();
  const std::string newerFolder = adapter->sessionPaths()->cachePath;
  ASSERT_NE(newerFolder, olderFolder);
  ASSERT_EQ(defaults.getString(SDKCrashHandler::kLastRecordingPathKey), newerFolder);
  // An adapter that goes may clear the stored path only if it is its own; here the key already
  // names the newer folder and has to stay.
  older.reset();
  EXPECT_EQ(defaults.getString(SDKCrashHandler::kLastRecordingPathKey), newerFolder);
  adapter.reset();
  EXPECT_FALSE(defaults.getString(SDKCrashHandler::kLastRecordingPathKey));
}

TEST_F(StitchFlowAdapterTest, AStartAfterCompletedWithoutResetRecordsAgainInTheSameFolder) {
  make();
  adapter->startRecording();
  deliverFrames(6);
  stopRecording();
  ASSERT_EQ(phase(), Phase::completed);
  adapter->startRecording();
  settle();
  // The frames withheld from the engine are counted for each recording, so six frames give two
  // keyframes again. A count carried over from the first take would give six.
  deliverFrames(6);
  EXPECT_EQ(phase(), Phase::recording);
  EXPECT_EQ(engine->calls().starts.size(), 2u);
  const auto setups = recorder->calls().setups;
  ASSERT_EQ(setups.size(), 2u);
  // Both takes record to the same video path.
  EXPECT_EQ(setups[0], setups[1]);
  EXPECT_EQ(context().recording->takeImages.size(), 2u);  // counted afresh
  // The result of the first take is dropped when the second begins.
  EXPECT_FALSE(context().result);
}

TEST_F(StitchFlowAdapterTest, DestroyedWhileProcessingTheEngineIsResetAndNoResultFollows) {
  // The adapter is destroyed at two points of a stop: before the engine has been told, and after
  // it has answered but before the main queue has heard of it.
  for (const bool stopHasRun : {false, true}) {
    SCOPED_TRACE(stopHasRun ? "the result waits on the main queue" : "the stop has not run");
    engine = std::make_shared<test::FakeFlowEngine>();
    engine->answer = [](const lindqor::NSFrameDataInput& input) { return engineAnswer(input, true); };
    engine->result = stitchResult(2, kIdentity, "/capture/panorama.jpg");
    make();
    adapter->startRecording();
    deliverFrames(6);
    adapter->stateMachine().send(StitchFlowEvent::stopRecording());
    // Only the queues other than main run, so the result is posted but not delivered and the phase
    // is still processing.
    if (stopHasRun) queues->drain();
    ASSERT_EQ(phase(), Phase::processing);
    // Work is still queued when the adapter is released; that the weak pointer expires at once
    // shows that no queued task keeps the adapter alive.
    const std::weak_ptr<StitchFlowAdapter> gone = adapter;
    // The processing state was published before this, so any later entry would come from an
    // adapter that is going or gone.
    published.clear();
    adapter.reset();
    EXPECT_TRUE(gone.expired());
    settle();  // the reset runs on the frame queue
    // One reset in both cases, whether or not the engine had already been stopped.
    EXPECT_EQ(engine->calls().resets, 1);
    EXPECT_TRUE(published.empty());
  }
}

}  // namespace
}  // namespace vantelle
