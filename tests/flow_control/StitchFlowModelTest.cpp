#include <gtest/gtest.h>

#include "FlowFixtures.h"
#include "StitchModules/Managers/StitchFlowContext.h"
#include "StitchModules/Managers/StitchFlowPhase.h"

namespace vantelle {
namespace {

TEST(StitchFlowPhaseTest, ReadsExactlyItsSixTexts) {
  const struct {
    StitchFlowPhase phase;
    const char* text;
  } phases[] = {
      {StitchFlowPhase::idle, "PREVIEW"},
      {StitchFlowPhase::recording, "RECORDING"},
      {StitchFlowPhase::interrupted, "INTERRUPTED"},
      {StitchFlowPhase::processing, "STITCHING"},
      {StitchFlowPhase::completed, "VIEW_RESULTS"},
      {StitchFlowPhase::failed, "FAILED"},
  };
  for (const auto& c : phases) {
    EXPECT_EQ(rawValue(c.phase), c.text);
    EXPECT_EQ(stitchFlowPhase(c.text), c.phase) << c.text;
  }
  for (const char* text : {"stitching", "", "PREVIEW ", "idle"}) {
    EXPECT_EQ(stitchFlowPhase(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(FlowErrorTest, ComparesByKindAndTheStitchingCodeOnly) {
  const platform::Error lockFailed{"CameraError", 2, "lock failed"};
  const platform::Error runtime{"CameraError", 5, "runtime"};
  const struct {
    FlowError a, b;
    bool equal;
  } cases[] = {
      {FlowError::timeout(5000), FlowError::timeout(12000), true},
      {FlowError::stitchingFailed(602), FlowError::stitchingFailed(603), false},
      {FlowError::stitchingFailed(-1), FlowError::stitchingFailed(-1), true},
      {FlowError::cameraError(lockFailed), FlowError::cameraError(runtime), true},
      {FlowError::recordingFailed(lockFailed), FlowError::recordingFailed(runtime), true},
      {FlowError::cameraError(lockFailed), FlowError::recordingFailed(lockFailed), false},
      {FlowError::noKeyframes(), FlowError::noKeyframes(), true},
      {FlowError::noKeyframes(), FlowError::minKeyframes(), false},
      {FlowError::invalidState(), FlowError::recordingSetupFailed(), false},
      {FlowError::timeout(0), FlowError::stitchingFailed(0), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << int(c.a.kind()) << " vs " << int(c.b.kind());
    EXPECT_EQ(c.b == c.a, c.equal);
  }
  EXPECT_EQ(FlowError::timeout(61000).elapsedMilliseconds(), 61000);
  EXPECT_EQ(FlowError::cameraError(runtime).error(), runtime);
}

TEST(InterruptionReasonTest, ComparesByKindAndCode) {
  EXPECT_NE(InterruptionReason::sdkError(606), InterruptionReason::maxDurationReached(606));
  EXPECT_NE(InterruptionReason::sdkError(606), InterruptionReason::sdkError(607));
  EXPECT_EQ(InterruptionReason::maxDurationReached(1004), InterruptionReason::maxDurationReached(1004));
  EXPECT_EQ(InterruptionReason::motionExceeded(), InterruptionReason::motionExceeded());
  EXPECT_NE(InterruptionReason::motionExceeded(), InterruptionReason::systemInterrupted());
}

TEST(StitchFlowContextTest, RecordsCompareMemberByMemberAndResultsByIdentity) {
  const auto output = test::makeStitchOutput();
  const CompletionResult result{.panoramaPath = "/cap/panorama.jpg",
                                .videoPath = "/cap/video_recording.mp4",
                                .takeImages = {"/cap/0.jpg"},
                                .compressedImages = {"/cap/0_c.jpg"},
                                .stitchOutput = output,
                                .recordingDuration = 12,
                                .stitchDuration = 8500};
  const StitchFlowContext context{.result = result};

  auto slower = context;
  slower.result->stitchDuration = 8501;
  auto sameNumbersOtherObject = context;
  sameNumbersOtherObject.result->stitchOutput = test::makeStitchOutput();
  auto noOutput = context;
  noOutput.result->stitchOutput = nullptr;

  EXPECT_EQ(context, StitchFlowContext{.result = result});
  EXPECT_NE(context, slower);
  EXPECT_NE(context, sameNumbersOtherObject);
  EXPECT_NE(context, noOutput);
  EXPECT_EQ(StitchFlowContext{.processing = ProcessingContext{}}, StitchFlowContext{.processing = ProcessingContext{}});
  EXPECT_NE(StitchFlowContext::empty(), StitchFlowContext{.error = FlowError::noKeyframes()});
  EXPECT_EQ(StitchFlowContext::empty(), StitchFlowContext{});
}

}  // namespace
}  // namespace vantelle
