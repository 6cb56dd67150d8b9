/*
 * Scripted replacements for the flow engine and the recorder, with builders for the outputs an
 * engine hands back. Calls are logged under each fake's mutex, while delegates are told through
 * posts to the main executor, so a test sees no callback until that executor runs. The public
 * script fields are read without the mutex, so set them before other threads use the fake.
 */
#include "flow_capture/FlowCaptureFakes.h"

#include <algorithm>
#include <fstream>

#include "platform/dispatch/MainExecutor.h"

namespace vantelle::test {

// Returns a copy, so a test can examine it while other threads go on recording.
FakeFlowEngine::Calls FakeFlowEngine::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

// The post holds only a weak reference: a fake destroyed before the post runs, or one not owned by
// a shared_ptr, delivers nothing.
void FakeFlowEngine::post(std::function<void(FlowStitchManagerDelegate&)> message) {
  platform::mainExecutor()->post([weak = weak_from_this(), message = std::move(message)] {
    const auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<FlowStitchManagerDelegate> delegate;
    {
      const std::lock_guard lock(self->mutex_);
      delegate = self->delegate_.lock();
    }
    // Called after the mutex is released, because a delegate may call straight back into the
    // engine and the mutex is not recursive.
    if (delegate) message(*delegate);
  });
}

void FakeFlowEngine::report(std::int64_t code) {
  post([code](FlowStitchManagerDelegate& d) { d.flowStitchDidFailWithError(code); });
}

void FakeFlowEngine::setDelegate(std::weak_ptr<FlowStitchManagerDelegate> delegate) {
  const std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

bool FakeFlowEngine::initialize(const std::string& cachePath) {
  const std::lock_guard lock(mutex_);
  calls_.initialized.push_back(cachePath);
  return true;
}

void FakeFlowEngine::resetAndReinitialize(BeforeSetUp beforeSetUp) {
  setIsStitching(false);
  {
    const std::lock_guard lock(mutex_);
    ++calls_.reinitializations;
  }
  // Runs on the caller's thread and outside the mutex, with a continuation that does nothing.
  if (beforeSetUp) beforeSetUp([] {});
}

bool FakeFlowEngine::start(float zoom) {
  const std::lock_guard lock(mutex_);
  // The zoom is logged even when the scripted answer refuses the start.
  calls_.starts.push_back(zoom);
  return startAnswer;
}

bool FakeFlowEngine::stop() {
  {
    const std::lock_guard lock(mutex_);
    ++calls_.stops;
  }
  // An error takes precedence over a result; with neither set, stop still returns true but the
  // delegate hears nothing.
  if (stopError) {
    report(*stopError);
  } else if (result) {
    post([output = *result](FlowStitchManagerDelegate& d) { d.flowStitchDidProduceResult(output); });
  }
  return true;
}

void FakeFlowEngine::reset() {
  const std::lock_guard lock(mutex_);
  ++calls_.resets;
}

std::optional<lindqor::NSFrameDataOutput> FakeFlowEngine::processFrame(const lindqor::NSFrameDataInput& input) {
  {
    const std::lock_guard lock(mutex_);
    // Both lists grow under one lock, so the same index in each describes the same frame.
    calls_.frameBytes.push_back(input.frameBufferData().size());
    calls_.orientations.push_back(input.orientation());
  }
  // The script runs unlocked, so it may block or read calls() without deadlocking.
  if (answer) return answer(input);
  return lindqor::NSFrameDataOutput{};
}

FakeRecorder::Calls FakeRecorder::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

void FakeRecorder::setDelegate(std::weak_ptr<RecordingManagerDelegate> delegate) {
  const std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void FakeRecorder::setupRecording(std::shared_ptr<const platform::CaptureDevice>, std::filesystem::path videoURL) {
  const std::lock_guard lock(mutex_);
  calls_.setups.push_back(std::move(videoURL));
  // Reopens the recorder for another recording; the logged calls are kept and go on accumulating.
  finished_ = false;
}

void FakeRecorder::writeFrame(const platform::SampleBuffer&, std::int64_t frameCount) {
  const std::lock_guard lock(mutex_);
  calls_.frameCounts.push_back(frameCount);
  // A late frame is therefore in both frameCounts and this counter.
  if (finished_) ++calls_.framesAfterFinish;
}

void FakeRecorder::finishRecording() {
  const std::lock_guard lock(mutex_);
  ++calls_.finishes;
  finished_ = true;
  // A file needs a setup and a frame count of at least 5: counts 0 to 4 alone leave none, as if
  // those frames were skipped.
  const bool wrote = !calls_.setups.empty() && std::any_of(calls_.frameCounts.begin(), calls_.frameCounts.end(),
                                                           [](std::int64_t count) { return count >= 5; });
  // The temporary stream closes at the end of this statement, so the file is complete before
  // completion is posted.
  if (wrote && writesFile) std::ofstream(calls_.setups.back()) << "video";
  // The error is copied now, so changing finishError later does not alter this report.
  platform::mainExecutor()->post([weak = weak_from_this(), error = finishError] {
    const auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<RecordingManagerDelegate> delegate;
    {
      const std::lock_guard lock(self->mutex_);
      delegate = self->delegate_.lock();
    }
    if (!delegate) return;
    if (error) {
      delegate->recordingDidFail(*error);
    } else {
      delegate->recordingDidComplete();
    }
  });
}

// The paths are only names, no image is written; without a keyframe they stay unset.
lindqor::NSFrameDataOutput engineAnswer(const lindqor::NSFrameDataInput& input, bool keyframe,
                                        std::vector<float> boxes) {
  lindqor::NSFrameDataOutput output;
  output.setIsKeyframe(keyframe);
  if (keyframe) {
    const std::string name = "/keyframes/keyframe_" + std::to_string(input.frameTimestamp());
    output.setLocalPath(name + ".jpg");
    output.setCompressedPath(name + "_compressed_.jpg");
  }
  output.setBoxes(std::move(boxes));
  return output;
}

// The matrices lie end to end, nine floats each: 3 keyframes give 9 + 2 * 9 = 27 values.
lindqor::NSStitchOutput stitchResult(int keyframes, const std::array<float, 9>& first, std::string panoramaPath) {
  std::vector<float> homographies(first.begin(), first.end());
  for (int k = 1; k < keyframes; ++k) homographies.insert(homographies.end(), {1, 0, 0, 0, 1, 0, 0, 0, 1});
  return lindqor::NSStitchOutput(keyframes, homographies.data(), std::move(panoramaPath), 1000, 640, 1.0f, 360, 640, 0,
                                 nullptr);
}

}  // namespace vantelle::test
