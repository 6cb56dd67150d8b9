// The flow capture screen's decisions in virtual time: phases to controls, alerts and reports; the
// record button; motion, thermal and crash reports; review, handover and re-shoot.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "StitchModules/Controllers/StitchFlowScreenModel.h"
#include "Tools/SDKCrashHandler.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/LogReporter.h"
#include "foundation/TempFolder.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/qt/Haptics.h"

namespace vantelle {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Warning = MotionMonitor::MotionWarningType;

// Writes down what the decisions ask of the controls.
class DisplayLog final : public FlowScreenDisplay {
 public:
  // Calls of different methods go into one list as text, so a test can check their order across
  // methods as well as their arguments.
  std::vector<std::string> calls;
  std::vector<FlowAlert> alerts;
  bool tipShown = false;

  void resetControls() override { calls.push_back("reset controls"); }
  void setRecordingLook(bool recording) override { calls.push_back(recording ? "look recording" : "look normal"); }
  void showRecordingControls(const std::string& time) override { calls.push_back("recording controls " + time); }
  void setWaitingMaskVisible(bool visible) override { calls.push_back(visible ? "mask shown" : "mask hidden"); }
  void showHint(const std::string& text) override { calls.push_back("hint " + text); }
  void hideHint() override { calls.push_back("hint hidden"); }
  // Reading the flag also clears it, so a second tap finds no tip and goes on to the recording
  // logic. Nothing is added to calls here.
  bool closeTipIfShown() override {
    const bool was = tipShown;
    tipShown = false;
    return was;
  }
  void showAlert(const FlowAlert& alert) override {
    alerts.push_back(alert);
    // An alert without a title is written with "-" in its place, which keeps a missing title
    // distinct from an empty one in the expected strings.
    calls.push_back("alert " + alert.title.value_or("-") + " | " + alert.message);
  }
  void openReview(const CompletionResult& result) override {
    calls.push_back("review " + std::to_string(result.takeImages.size()));
  }
  void dismissStack() override { calls.push_back("dismiss stack"); }
  // Fixed facts, so expected reports can name the resolution and zoom outright. Fields not set
  // here keep their defaults.
  FlowReportFacts cameraFacts() const override {
    FlowReportFacts facts;
    facts.resolution = "1280x720";
    facts.columnZoom = 1.0;
    return facts;
  }
};

// The orchestrator's side: a phase the test sets, events and starts written down.
class ControlLog final : public FlowCaptureControl {
 public:
  // Sending an event does not move this phase. A test sets it by hand, separately from the phase
  // it passes to handleStateChange.
  StitchFlowPhase phase = StitchFlowPhase::idle;
  std::vector<std::string> sent;
  StitchFlowPhase currentPhase() const override { return phase; }
  void send(StitchFlowEvent event) override {
    // The visitor picks an eventName overload by payload type. Reset and StopRecording match their
    // plain overloads, which win over the template; other payloads fall to the template and show
    // up as "other".
    sent.push_back(std::visit([](const auto& payload) { return eventName(payload); }, event.payload));
  }
  void startRecording() override { sent.push_back("start"); }

 private:
  static std::string eventName(const StitchFlowEvent::Reset&) { return "reset"; }
  static std::string eventName(const StitchFlowEvent::StopRecording&) { return "stop"; }
  template <class Other>
  static std::string eventName(const Other&) { return "other"; }
};

// One report as the host receives it: the event text and the message object.
struct HostReport {
  std::string event;
  nlohmann::json message;
  // The thread the host's callback ran on, kept so the thermal test can prove that a change raised
  // elsewhere is delivered on the main thread.
  std::thread::id thread;
};

// Runs the model against the two logs above with a hand-driven main queue. Language and log
// reporter are process-wide singletons, so the constructor sets both and the destructor takes the
// reporter's callback away again.
class FlowScreenDecisionsTest : public ::testing::Test {
 protected:
  FlowScreenDecisionsTest() {
    // The expected alert texts are English, so the language is fixed and not left to whatever an
    // earlier test set.
    LocalizationHelper::shared().setLanguage(CameraSDKLanguage::English);
    LogReporter::shared().setOnLogReported([this](const std::string& text) {
      const auto json = nlohmann::json::parse(text);
      // The message is JSON held as a string inside the outer JSON, so it needs a second parse
      // before its fields can be compared.
      reports.push_back({json.at("log_event").get<std::string>(),
                         nlohmann::json::parse(json.at("log_message").get<std::string>()), std::this_thread::get_id()});
    });
  }
  // The callback captures this fixture. Left in the singleton, a later report would write into a
  // destroyed reports vector.
  ~FlowScreenDecisionsTest() override { LogReporter::shared().setOnLogReported({}); }

  std::vector<std::string> reportEvents() const {
    std::vector<std::string> events;
    for (const auto& report : reports) events.push_back(report.event);
    return events;
  }
  // A recording context with `keyframes` keyframes, 12.5 s in.
  static RecordingContext recording(std::size_t keyframes) {
    RecordingContext context;
    // The half second tells the two ways of reporting a duration apart: as text it is "12.5", as
    // whole seconds it is 12.
    context.duration = 12.5;
    context.formatTime = "00:00:12";
    for (std::size_t i = 1; i <= keyframes; ++i) context.takeImages.push_back("k" + std::to_string(i) + ".jpg");
    return context;
  }
  static StitchFlowContext completedContext(std::size_t keyframes) {
    StitchFlowContext context;
    context.recording = recording(keyframes);
    context.result = CompletionResult{};
    // The result lists the same keyframes as the recording, so the count in the review, in the
    // reports and in the handover all come from one number.
    context.result->takeImages = context.recording->takeImages;
    context.result->recordingDuration = 12.5;
    context.result->stitchDuration = 900;
    return context;
  }

  // Posted work waits here until a test calls drain or advance, which makes delays exact and keeps
  // the tests from sleeping.
  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>();
  // Declared after the queue and before the model: the main executor is in place when the model is
  // built, and the model is destroyed before it is taken away.
  platform::ScopedMainExecutor mainScope{queue};
  DisplayLog display;
  ControlLog control;
  DebounceManager debounce;
  std::vector<std::pair<std::string, std::int64_t>> photos;
  std::vector<std::string> cleared;  // clearAll and quit, as the host's closures got them
  std::vector<HostReport> reports;
  // Held by pointer so that a test can release the model while work is still queued. The limits of
  // 45 s and 5 images come back in the reports as "threshold" and "stitchingMinCount". The empty
  // second callback shows that the host may leave one out.
  std::shared_ptr<StitchFlowScreenModel> model = StitchFlowScreenModel::make(
      display, control, [] {
        CameraConfig config;
        config.maxRecordingSecs = 45;
        config.stitchingMinCount = 5;
        return config;
      }(),
      FlowScreenCallbacks{[this](const std::string& path, std::int64_t index, const std::string&,
                                 const std::string&) { photos.emplace_back(path, index); },
                          {},
                          [this] { cleared.push_back("clearAll"); }, [this] { cleared.push_back("quit"); }},
      nullptr, debounce);
};

TEST_F(FlowScreenDecisionsTest, EachPhaseSetsItsControlsAlertsAndReports) {
  // The error cases still carry a recording of three keyframes, so the failure reports have
  // capture facts to draw on.
  auto withError = [](FlowError error) {
    StitchFlowContext context;
    context.recording = recording(3);
    context.error = std::move(error);
    return context;
  };
  auto withInterruption = [](InterruptionReason reason) {
    StitchFlowContext context;
    context.recording = recording(3);
    context.interruptionReason = reason;
    return context;
  };
  // Each row gives a phase and context, then the display calls, the events sent and the reports
  // expected. The first recording row carries an interruption reason to show that it is ignored in
  // that phase. 605 is reported but raises no alert, while 606 raises an alert without a report.
  const struct {
    std::string name;
    StitchFlowPhase phase;
    StitchFlowContext context;
    std::vector<std::string> calls;
    std::vector<std::string> sent;
    std::vector<std::string> reports;
  } cases[] = {
      {"idle", StitchFlowPhase::idle, {}, {"reset controls"}, {}, {}},
      {"recording", StitchFlowPhase::recording, withInterruption(InterruptionReason::motionExceeded()),
       {"look recording", "recording controls 00:00:12"}, {}, {}},
      {"recording without context", StitchFlowPhase::recording, {}, {}, {}, {}},
      {"max duration", StitchFlowPhase::interrupted, withInterruption(InterruptionReason::maxDurationReached(1004)),
       {"look normal", "alert Error code 1004 | The recording has ended. You can view the results."}, {},
       {"ZORBEL_STITCHING_OVER_RECORDING"}},
      {"606", StitchFlowPhase::interrupted, withInterruption(InterruptionReason::sdkError(606)),
       {"look normal", "alert Error code 606 | The recording has ended. You can view the results."}, {}, {}},
      {"background", StitchFlowPhase::interrupted, withInterruption(InterruptionReason::systemInterrupted()),
       {"look normal"}, {"reset"}, {}},
      {"motion", StitchFlowPhase::interrupted, withInterruption(InterruptionReason::motionExceeded()),
       {"look normal"}, {}, {}},
      {"processing", StitchFlowPhase::processing, {}, {"mask shown", "look normal"}, {}, {}},
      {"completed without result", StitchFlowPhase::completed, withError(FlowError::invalidState()),
       {"mask hidden"}, {}, {}},
      {"camera", StitchFlowPhase::failed, withError(FlowError::cameraError(platform::Error{"CameraError", 0, ""})),
       {"mask hidden",
        "alert Error | Camera access is turned off. Allow camera access in Settings to take photos."}, {}, {}},
      {"603", StitchFlowPhase::failed, withError(FlowError::stitchingFailed(603)),
       {"mask hidden", "alert Error code 603 | Stitching failed. Please shoot again."}, {},
       {"ZORBEL_STITCHING_FAILED"}},
      {"605", StitchFlowPhase::failed, withError(FlowError::stitchingFailed(605)), {"mask hidden"}, {},
       {"ZORBEL_STITCHING_FAILED"}},
      {"timeout", StitchFlowPhase::failed, withError(FlowError::timeout(30000)),
       {"mask hidden", "alert - | Stitching is taking too long. Please shoot again."}, {},
       {"ZORBEL_STITCHING_TIMEOUT"}},
      {"no keyframe", StitchFlowPhase::failed, withError(FlowError::noKeyframes()),
       {"mask hidden", "alert Error code 1004 | No usable image was recorded. Please shoot again."}, {},
       {"ZORBEL_STITCHING_NO_KEYFRAME"}},
      {"too few", StitchFlowPhase::failed, withError(FlowError::minKeyframes()),
       {"mask hidden", "alert - | 1005:Too few images were recorded. Please shoot again."}, {},
       {"ZORBEL_STITCHING_TOO_FEW_KEYFRAME"}},
      {"recording failed", StitchFlowPhase::failed, withError(FlowError::recordingFailed({})), {"mask hidden"}, {}, {}},
  };
  // One model goes through the rows in turn, so the three logs are emptied first. Otherwise a row
  // would also be compared with what earlier rows left behind.
  for (const auto& c : cases) {
    display.calls.clear();
    control.sent.clear();
    reports.clear();
    // The control is given the same phase as the model is told of, so a decision comes out the
    // same whichever of the two it reads.
    control.phase = c.phase;
    model->handleStateChange(c.phase, c.context);
    EXPECT_EQ(display.calls, c.calls) << c.name;
    EXPECT_EQ(control.sent, c.sent) << c.name;
    EXPECT_EQ(reportEvents(), c.reports) << c.name;
  }
}

TEST_F(FlowScreenDecisionsTest, ReportsCarryTheCaptureAndCameraFacts) {
  StitchFlowContext context;
  context.recording = recording(3);
  context.interruptionReason = InterruptionReason::maxDurationReached(1004);
  model->handleStateChange(StitchFlowPhase::interrupted, context);
  // The context is used again for the failed phase, so the reason from the first step is cleared
  // and the error alone describes the second.
  context.interruptionReason.reset();
  context.error = FlowError::minKeyframes();
  model->handleStateChange(StitchFlowPhase::failed, context);
  ASSERT_EQ(reports.size(), 2u);
  // The limit is sent as a number but the duration and zoom as text with one decimal. The 45.0 is
  // the configured maximum, not the time recorded.
  EXPECT_EQ(reports[0].message, (nlohmann::json{{"reason", "RECORD"},
                                                {"threshold", 45.0},
                                                {"value", "12.5"},
                                                {"resolution", "1280x720"},
                                                {"zoomRatio", "1.0"}}));
  // Here the duration is a number cut to whole seconds, 12.5 to 12, and the three images fall
  // below the configured minimum of 5.
  EXPECT_EQ(reports[1].message, (nlohmann::json{{"recording", 12},
                                                {"images", 3},
                                                {"stitchingMinCount", 5},
                                                {"resolution", "1280x720"},
                                                {"camera", "wide"},
                                                {"zoomRatio", "1.0"}}));
}

TEST_F(FlowScreenDecisionsTest, MoreThanFiftyKeyframesAddTheExcessiveImagesReport) {
  // Fifty is the last count without the extra report and fifty-one the first with it, so the pair
  // pins the comparison to "more than 50".
  model->handleStateChange(StitchFlowPhase::completed, completedContext(50));
  EXPECT_THAT(reportEvents(), ElementsAre("ZORBEL_STITCHING_SUCCESS"));
  reports.clear();
  model->handleStateChange(StitchFlowPhase::completed, completedContext(51));
  EXPECT_THAT(reportEvents(), ElementsAre("ZORBEL_STITCHING_SUCCESS", "ZORBEL_STITCHING_EXCESSIVE_IMAGES"));
  EXPECT_EQ(reports[0].message.at("images"), 51);
}

TEST_F(FlowScreenDecisionsTest, CompletionOpensTheReviewAndHandsTheKeyframesOver) {
  model->handleStateChange(StitchFlowPhase::completed, completedContext(3));
  // The mask and the review are handled within the call itself. The photos wait for the main
  // queue, so the review is open before the host gets the first one.
  EXPECT_THAT(display.calls, ElementsAre("mask hidden", "review 3"));
  queue->advance(std::chrono::seconds(1));
  // Indexes given to the host start at 1. At two tenths of a second apart the photos go out at 0,
  // 0.2 and 0.4 s, well within the second advanced above.
  EXPECT_THAT(photos, ElementsAre(std::pair<std::string, std::int64_t>{"k1.jpg", 1},
                                  std::pair<std::string, std::int64_t>{"k2.jpg", 2},
                                  std::pair<std::string, std::int64_t>{"k3.jpg", 3}));
}

TEST_F(FlowScreenDecisionsTest, ReshootStopsTheHandoverBeforeTheNextPhoto) {
  model->handleStateChange(StitchFlowPhase::completed, completedContext(3));
  // drain runs what is due now without moving the clock, so the first photo goes out and the step
  // for the second stays queued.
  queue->drain();
  ASSERT_EQ(photos.size(), 1u);
  // One call does four things checked below: it stops the running handover, tells the host to
  // clear its photos, sends a reset to the control and lets go of the handover.
  model->reshoot();
  queue->advance(std::chrono::seconds(1));
  EXPECT_EQ(photos.size(), 1u);
  EXPECT_THAT(cleared, ElementsAre("clearAll"));
  EXPECT_THAT(control.sent, ElementsAre("reset"));
  EXPECT_EQ(model->currentProcessing(), nullptr);
}

TEST_F(FlowScreenDecisionsTest, RecordTapsAreDebouncedCloseTheTipFirstAndFollowThePhase) {
  display.tipShown = true;
  // This tap is accepted by the debounce although it starts nothing, so it opens the 1.0 s window
  // that swallows the next taps.
  model->recordButtonTapped();
  EXPECT_THAT(control.sent, IsEmpty()) << "the first tap only closes the tip";
  model->recordButtonTapped();
  EXPECT_THAT(control.sent, IsEmpty()) << "within 1.0 s of the accepted tap";
  queue->advance(std::chrono::milliseconds(999));
  model->recordButtonTapped();
  EXPECT_THAT(control.sent, IsEmpty());
  // Now exactly 1000 ms after the accepted tap. The ignored taps at 0 and 999 ms did not restart
  // the window, or this one would be ignored too.
  queue->advance(std::chrono::milliseconds(1));
  model->recordButtonTapped();
  EXPECT_THAT(control.sent, ElementsAre("start"));

  // Only interrupted and recording differ: the first goes back to the start with a reset, the
  // second stops. In the other four phases a tap asks for a new recording.
  const std::pair<StitchFlowPhase, std::string> cases[] = {
      {StitchFlowPhase::interrupted, "reset"},  {StitchFlowPhase::recording, "stop"},
      {StitchFlowPhase::processing, "start"},   {StitchFlowPhase::completed, "start"},
      {StitchFlowPhase::failed, "start"},       {StitchFlowPhase::idle, "start"},
  };
  for (const auto& [phase, expected] : cases) {
    control.sent.clear();
    control.phase = phase;
    // Each round has to get past the debounce window opened by the tap before it, or the tap would
    // be dropped and nothing sent.
    queue->advance(std::chrono::seconds(1));
    model->recordButtonTapped();
    EXPECT_THAT(control.sent, ElementsAre(expected)) << rawValue(phase);
  }
}

TEST_F(FlowScreenDecisionsTest, MotionWarningsAlertWithHapticsAndReportOrShowTheHint) {
  std::vector<platform::ImpactStyle> impacts;
  // Impacts go to this list for as long as the recorder is in scope. It writes by reference, so
  // the list is declared first and outlives it.
  platform::ScopedHapticsRecorder haptics([&](platform::ImpactStyle style) { impacts.push_back(style); });
  model->handleMotionWarning(Warning::pitchExceeded(23.46, 20));
  EXPECT_THAT(display.calls, ElementsAre("alert - | 1002:The phone was tilted too far."));
  EXPECT_THAT(impacts, ElementsAre(platform::ImpactStyle::medium));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].event, "ZORBEL_STITCHING_ABORTED");
  // The reported value is rounded to one decimal, 23.46 to "23.5", while the threshold stays a
  // number. Capture and camera facts are left out of this report.
  EXPECT_EQ(reports[0].message, (nlohmann::json{{"reason", "PITCH"}, {"threshold", 20.0}, {"value", "23.5"}}));

  display.calls.clear();
  const Warning hint = Warning::rollHint(33, 31.5);
  model->handleMotionWarning(hint);
  model->handleMotionWarning(Warning::normal());
  // The hint shows the warning's own message, and a normal reading takes it down again. Neither
  // one raises an alert.
  EXPECT_THAT(display.calls, ElementsAre("hint " + hint.message(), "hint hidden"));
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(FlowScreenDecisionsTest, AlertButtonsQuitRedoOrGoOnToStitching) {
  model->alertAction(FlowAlertAction::redo);
  model->alertAction(FlowAlertAction::viewResults);
  model->alertAction(FlowAlertAction::redoThenQuit);
  model->alertAction(FlowAlertAction::quit);
  // Redo sends the first reset, viewResults the stop and redoThenQuit the second reset. A plain
  // quit sends nothing to the control and just leaves.
  EXPECT_THAT(control.sent, ElementsAre("reset", "stop", "reset"));
  EXPECT_THAT(display.calls, ElementsAre("dismiss stack", "dismiss stack"));
  EXPECT_THAT(cleared, ElementsAre("quit", "quit")) << "both quits end the capture for the host";
}

TEST_F(FlowScreenDecisionsTest, ThermalChangeFromAnotherThreadIsReportedOnTheMainThread) {
  StitchFlowContext context;
  context.recording = recording(0);
  // The report's "phase" is RECORDING and its 12 seconds come from the context handed over next,
  // so both have to be set up before the level changes.
  control.phase = StitchFlowPhase::recording;
  model->handleStateChange(StitchFlowPhase::recording, context);
  std::thread([this] {
    model->thermalStateChanged(ThermalMonitor::ThermalLevel::fair);
    // Fair stays unreported and serious is reported, so the two calls should lead to a single
    // report.
    model->thermalStateChanged(ThermalMonitor::ThermalLevel::serious);
  }).join();
  // The thread has been joined, so both calls are complete. An empty list therefore means that the
  // work was queued for the main thread and not that it had yet to happen.
  EXPECT_THAT(reports, IsEmpty());
  queue->drain();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].thread, std::this_thread::get_id());
  EXPECT_EQ(reports[0].message, (nlohmann::json{{"recording", 12},
                                                {"resolution", "1280x720"},
                                                {"level", "SERIOUS"},
                                                {"phase", "RECORDING"},
                                                {"zoomRatio", "1.0"}}));
  model->thermalStateChanged(ThermalMonitor::ThermalLevel::critical);
  // The critical change is still queued when the last outside reference goes. The queued step must
  // cope with the model being gone and report nothing.
  model.reset();
  queue->drain();
  EXPECT_EQ(reports.size(), 1u) << "nothing once the screen is gone";
}

TEST_F(FlowScreenDecisionsTest, AStoredCrashRecordIsReportedOnceAndRemoved) {
  platform::test::TempFolder folder;
  platform::UserDefaults defaults(folder / "defaults.json");
  CrashReportInfo crash;
  crash.name = "SIGSEGV";
  crash.signal = 11;
  ASSERT_TRUE(saveGlobalCrashReport(crash, defaults));
  model->checkAndHandleCrash(defaults);
  // The first call removes the record after reporting it, so the second finds nothing. Without the
  // removal the same crash would be reported again at each check.
  model->checkAndHandleCrash(defaults);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].event, "ZORBEL_STITCHING_CRASH_REPORT");
  EXPECT_EQ(reports[0].message.at("crash").at("name"), "SIGSEGV");
  EXPECT_EQ(defaults.getBytes(SDKCrashHandler::kCrashReportKey), std::nullopt);
  // A second store opened on the same file does not share the first one's memory, so this proves
  // that the removal reached the disk.
  EXPECT_EQ(platform::UserDefaults(folder / "defaults.json").getBytes(SDKCrashHandler::kCrashReportKey), std::nullopt)
      << "written through";
}

}  // namespace
}  // namespace vantelle
