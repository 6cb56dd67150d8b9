/*
 * Computes the next phase and context of a flow capture from one event. reduce copies the given
 * pair and lets a Transition edit that copy, so the caller's values stay as they were. Apart from
 * errors and resets, which apply in every phase, a handler first checks the phase and returns
 * without a change when it does not fit. A capture that goes well passes from recording through
 * processing to completed, where the last step needs both the video and the panorama.
 */
#include "StitchModules/Managers/StitchFlowReducer.h"

#include <algorithm>
#include <initializer_list>

namespace vantelle {
namespace {

using Phase = StitchFlowPhase;
using Event = StitchFlowEvent;

// Applies one event to `state`, leaving it as it is when its phase does not accept the event.
class Transition {
 public:
  // context_ refers into state_ and stays valid when a handler assigns a whole new state, because
  // the assignment fills the same object.
  Transition(StitchFlowState& state, platform::WallTime now) : state_(state), context_(state.context), now_(now) {}

  void operator()(const Event::StartRecording& event) {
    if (!in({Phase::idle, Phase::completed, Phase::failed})) return;
    // Replaces the whole context, so an error or result left by the previous capture is gone once
    // the new one starts.
    state_ = {Phase::recording,
              {.recording = RecordingContext{.cachePath = event.cachePath, .videoURL = event.videoURL}}};
  }

  void operator()(const Event::Interrupted& event) {
    if (!in({Phase::recording})) return;
    state_.phase = Phase::interrupted;
    // The recording part stays in place, since a stop after the interruption still builds the
    // processing part from it.
    context_.interruptionReason = event.reason;
  }

  void operator()(const Event::AddKeyframe& event) {
    if (!in({Phase::recording}) || !context_.recording) return;
    // Both lists grow together, so the same index in each belongs to one keyframe.
    context_.recording->takeImages.push_back(event.path);
    context_.recording->compressedImages.push_back(event.compressed);
  }

  void operator()(const Event::UpdateRecording& event) {
    if (!in({Phase::recording}) || !context_.recording) return;
    context_.recording->frameCount = event.frame;
    context_.recording->duration = event.duration;
    context_.recording->formatTime = event.format;
  }

  void operator()(const Event::StopRecording&) {
    if (!in({Phase::recording, Phase::interrupted})) return;
    if (!context_.recording) return fail(FlowError::invalidState());
    // A copy: context_.recording stays as well, but the result is later built from this snapshot.
    context_.processing = ProcessingContext{.recordingContext = *context_.recording, .startTime = now_};
    context_.interruptionReason.reset();
    state_.phase = Phase::processing;
  }

  void operator()(const Event::StitchingFinished& event) {
    if (!in({Phase::processing})) return;
    if (!context_.processing) return fail(FlowError::invalidState());
    auto& processing = *context_.processing;
    processing.isStitchingComplete = true;
    processing.stitchResult = event.output;
    processing.stitchDuration = event.duration;
    if (processing.isRecordingComplete) complete();
  }

  void operator()(const Event::RecordingFinished&) {
    if (!in({Phase::processing})) return;
    if (!context_.processing) return fail(FlowError::invalidState());
    auto& processing = *context_.processing;
    processing.isRecordingComplete = true;
    if (processing.isStitchingComplete && processing.stitchResult) complete();
  }

  // Accepted in every phase; the rest of the context is kept beside the error.
  void operator()(const Event::Error& event) { fail(event.error); }

  void operator()(const Event::Reset&) { state_ = {Phase::idle, StitchFlowContext::empty()}; }

 private:
  bool in(std::initializer_list<Phase> accepting) const {
    return std::find(accepting.begin(), accepting.end(), state_.phase) != accepting.end();
  }

  void fail(FlowError error) {
    state_.phase = Phase::failed;
    context_.error = std::move(error);
  }

  // Both the video and the panorama are ready: the result replaces the processing part. Its keyframes
  // are those copied at stop, whatever arrived since.
  void complete() {
    const auto& processing = *context_.processing;
    const auto& recording = processing.recordingContext;
    const auto& output = processing.stitchResult;
    context_.result = CompletionResult{
        .panoramaPath = output ? output->panoramaPath().value_or("") : "",
        .videoPath = recording.videoURL.string(),
        .takeImages = recording.takeImages,
        .compressedImages = recording.compressedImages,
        .stitchOutput = output,
        .recordingDuration = recording.duration,
        .stitchDuration = processing.stitchDuration,
    };
    // processing, recording and output all refer into this part, so it may go only after the
    // result has copied from them.
    context_.processing.reset();
    state_.phase = Phase::completed;
  }

  StitchFlowState& state_;
  StitchFlowContext& context_;  // state_'s context
  platform::WallTime now_;
};

}  // namespace

StitchFlowState StitchFlowReducer::reduce(StitchFlowPhase phase, const StitchFlowContext& context,
                                          const StitchFlowEvent& event, platform::WallTime now) {
  StitchFlowState state{phase, context};
  // std::visit needs a call operator for every payload type, so a new event without a handler does
  // not compile.
  std::visit(Transition(state, now), event.payload);
  return state;
}

}  // namespace vantelle
