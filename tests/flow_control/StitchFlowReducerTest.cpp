#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

#include "FlowFixtures.h"
#include "StitchModules/Managers/StitchFlowReducer.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;
using Phase = StitchFlowPhase;
using Event = StitchFlowEvent;

constexpr std::array kPhases{Phase::idle,       Phase::recording, Phase::interrupted,
                             Phase::processing, Phase::completed, Phase::failed};
const platform::WallTime kStopTime = platform::WallTime{} + 700000000s;
const platform::WallTime kNow = kStopTime + 9s;

const RecordingContext kRecording{.cachePath = "/cap",
                                  .videoURL = "/cap/video_recording.mp4",
                                  .duration = 4,
                                  .formatTime = "00:00:04",
                                  .takeImages = {"/cap/0.jpg"},
                                  .compressedImages = {"/cap/0_c.jpg"}};

// A context each phase typically holds.
StitchFlowContext typicalContext(Phase phase) {
  switch (phase) {
    case Phase::idle:
      return {};
    case Phase::recording:
      return {.recording = kRecording};
    case Phase::interrupted:
      return {.recording = kRecording, .interruptionReason = InterruptionReason::motionExceeded()};
    case Phase::processing:
      return {.recording = kRecording,
              .processing = ProcessingContext{.recordingContext = kRecording, .startTime = kStopTime}};
    case Phase::completed:
      return {.recording = kRecording,
              .result = CompletionResult{.panoramaPath = "/cap/panorama.jpg", .stitchDuration = 100}};
    case Phase::failed:
      return {.recording = kRecording, .error = FlowError::cameraError({"CameraError", 1, "runtime"})};
  }
  return {};
}

StitchFlowState reduce(Phase phase, const StitchFlowContext& context, const Event& event) {
  return StitchFlowReducer::reduce(phase, context, event, kNow);
}

TEST(StitchFlowReducerTest, EveryEventInEveryPhase) {
  using Context = StitchFlowContext;
  const auto output = test::makeStitchOutput();
  constexpr std::nullopt_t keep = std::nullopt;  // not accepted: phase and context unchanged
  const struct {
    const char* name;
    Event event;
    std::array<std::optional<Phase>, 6> next;  // by starting phase, in the order of kPhases
    std::function<Context(Context)> context;   // the context after an accepted event
  } rows[] = {
      {"startRecording",
       Event::startRecording("/cap2", "/cap2/video_recording.mp4"),
       {Phase::recording, keep, keep, keep, Phase::recording, Phase::recording},
       [](Context) {
         return Context{.recording = RecordingContext{.cachePath = "/cap2", .videoURL = "/cap2/video_recording.mp4"}};
       }},
      {"interrupted",
       Event::interrupted(InterruptionReason::maxDurationReached(1004)),
       {keep, Phase::interrupted, keep, keep, keep, keep},
       [](Context c) {
         c.interruptionReason = InterruptionReason::maxDurationReached(1004);
         return c;
       }},
      {"stitchingFinished",
       Event::stitchingFinished(output, 3000),
       {keep, keep, keep, Phase::processing, keep, keep},
       [&](Context c) {
         c.processing->isStitchingComplete = true;
         c.processing->stitchResult = output;
         c.processing->stitchDuration = 3000;
         return c;
       }},
      {"addKeyframe",
       Event::addKeyframe("/cap/1.jpg", "/cap/1_c.jpg"),
       {keep, Phase::recording, keep, keep, keep, keep},
       [](Context c) {
         c.recording->takeImages.push_back("/cap/1.jpg");
         c.recording->compressedImages.push_back("/cap/1_c.jpg");
         return c;
       }},
      {"updateRecording",
       Event::updateRecording(3, 7, "00:00:07"),
       {keep, Phase::recording, keep, keep, keep, keep},
       [](Context c) {
         c.recording->frameCount = 3;
         c.recording->duration = 7;
         c.recording->formatTime = "00:00:07";
         return c;
       }},
      {"error",
       Event::error(FlowError::timeout(61000)),
       {Phase::failed, Phase::failed, Phase::failed, Phase::failed, Phase::failed, Phase::failed},
       [](Context c) {
         c.error = FlowError::timeout(61000);
         return c;
       }},
      {"stopRecording",
       Event::stopRecording(),
       {keep, Phase::processing, Phase::processing, keep, keep, keep},
       [](Context c) {
         c.processing = ProcessingContext{.recordingContext = *c.recording, .startTime = kNow};
         c.interruptionReason.reset();
         return c;
       }},
      {"recordingFinished",
       Event::recordingFinished(),
       {keep, keep, keep, Phase::processing, keep, keep},
       [](Context c) {
         c.processing->isRecordingComplete = true;
         return c;
       }},
      {"reset",
       Event::reset(),
       {Phase::idle, Phase::idle, Phase::idle, Phase::idle, Phase::idle, Phase::idle},
       [](Context) { return Context{}; }},
  };
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < kPhases.size(); ++i) {
      const auto before = typicalContext(kPhases[i]);
      const auto after = reduce(kPhases[i], before, row.event);
      const StitchFlowState expected =
          row.next[i] ? StitchFlowState{*row.next[i], row.context(before)} : StitchFlowState{kPhases[i], before};
      EXPECT_EQ(after, expected) << row.name << " in " << rawValue(kPhases[i]) << " gave " << rawValue(after.phase);
    }
  }
}

TEST(StitchFlowReducerTest, CompletesAfterBothEventsInEitherOrder) {
  const auto output = test::makeStitchOutput();
  const Event stitched = Event::stitchingFinished(output, 8500);
  const Event recorded = Event::recordingFinished();
  const CompletionResult expected{.panoramaPath = "/cap/panorama.jpg",
                                  .videoPath = "/cap/video_recording.mp4",
                                  .takeImages = {"/cap/0.jpg"},
                                  .compressedImages = {"/cap/0_c.jpg"},
                                  .stitchOutput = output,
                                  .recordingDuration = 4,
                                  .stitchDuration = 8500};
  for (const bool stitchingFirst : {true, false}) {
    const auto& first = stitchingFirst ? stitched : recorded;
    const auto& second = stitchingFirst ? recorded : stitched;
    const auto half = reduce(Phase::processing, typicalContext(Phase::processing), first);
    EXPECT_EQ(half.phase, Phase::processing) << stitchingFirst;
    const auto done = reduce(half.phase, half.context, second);
    EXPECT_EQ(done, (StitchFlowState{Phase::completed, {.recording = kRecording, .result = expected}}))
        << stitchingFirst;
  }
}

TEST(StitchFlowReducerTest, AResultWithoutPanoramaGivesAnEmptyPath) {
  auto context = typicalContext(Phase::processing);
  context.processing->isRecordingComplete = true;
  const auto done =
      reduce(Phase::processing, context, Event::stitchingFinished(test::makeStitchOutput(std::nullopt), 10));
  ASSERT_EQ(done.phase, Phase::completed);
  EXPECT_EQ(done.context.result->panoramaPath, "");
}

TEST(StitchFlowReducerTest, AnEventMissingItsPartOfTheContextFails) {
  const struct {
    Phase phase;
    Event event;
  } cases[] = {
      {Phase::recording, Event::stopRecording()},
      {Phase::interrupted, Event::stopRecording()},
      {Phase::processing, Event::stitchingFinished(test::makeStitchOutput(), 1)},
      {Phase::processing, Event::recordingFinished()},
  };
  const StitchFlowContext interruptedOnly{.interruptionReason = InterruptionReason::systemInterrupted()};
  for (const auto& c : cases) {
    const auto after = reduce(c.phase, interruptedOnly, c.event);
    EXPECT_EQ(after.phase, Phase::failed) << rawValue(c.phase);
    EXPECT_EQ(after.context, (StitchFlowContext{.error = FlowError::invalidState(),
                                                .interruptionReason = InterruptionReason::systemInterrupted()}));
  }
}

}  // namespace
}  // namespace vantelle
