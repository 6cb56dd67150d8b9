// StitchFlowAdapter: the side effects of each transition and the reactions to its services.
#include <charconv>

#include "StitchModules/Managers/StitchFlowAdapter.h"
#include "Tools/AIDrawHelper.h"
#include "Utils/Console.h"
#include "Utils/Constants.h"
#include "Utils/FileHelper.h"
#include "Utils/LogReporter.h"
#include "platform/dispatch/QueueProvider.h"

namespace vantelle {
namespace {

using Phase = StitchFlowPhase;

// Interruptions and failures with a code.
constexpr int kMaxDurationCode = 1004;
// An engine failure with this code interrupts the capture instead of failing it.
constexpr int kTooManyKeyframesCode = 606;
// Reported by start() itself when the engine refuses to start.
constexpr int kStartRefusedCode = -1;

void taggedLog(const char* message) { LogReporter::shared().onTaggedLog("SDK_Stitching", message); }

// The zoom the engine is started with for `lens`.
float engineZoom(LensType lens) {
  // Without a default label, compilers can warn when a lens is added; the return after the switch
  // covers values outside the enum.
  switch (lens) {
    case LensType::ultraWide: return 0.5f;
    case LensType::wide: return 1.0f;
    case LensType::telephoto: return 2.0f;
  }
  return 1.0f;
}

}  // namespace

// Can be re-entered, because side effects may send events. If update 7 enters processing without
// keyframes, the gate's error can arrive as nested update 8; once back in 7, the serials differ
// and the processing pair is dropped.
void StitchFlowAdapter::transition(Phase phase, const StitchFlowContext& context) {
  const std::uint64_t serial = ++transitions_;
  // Frames stop at once when the recording ends; they start only once its side effects are done.
  if (phase != Phase::recording) framePath_->setRecording(false);
  // publishedPhase_ changes only after the side effects, so a nested transition still sees the
  // phase that was published before the outer one.
  runSideEffects(publishedPhase_, phase, context);
  // Asks the machine rather than `phase`, since the side effects may have moved it on, for example
  // when the engine refused to start.
  framePath_->setRecording(stateMachine_->phase() == Phase::recording);
  // A nested event has published a newer pair: this one is older than the machine's.
  if (serial != transitions_) return;
  publishedPhase_ = phase;
  StitchFlowState published{phase, context};
  if (published.context.result) published.context.result->videoPath = existingVideo(published.context.result->videoPath);
  statePublisher_.send(std::move(published));
}

// Updates can repeat a phase, as clock ticks do while recording, so `from` limits most side
// effects to the entry into the phase. The failed case has no such check and runs interrupt() on
// each update.
void StitchFlowAdapter::runSideEffects(Phase from, Phase phase, const StitchFlowContext& context) {
  switch (phase) {
    case Phase::idle:
      if (from != Phase::idle) reset();
      break;
    case Phase::recording:
      // Coming back from interrupted does not match, so a running capture is not started a second
      // time.
      if ((from == Phase::idle || from == Phase::completed || from == Phase::failed) && context.recording &&
          context.recording->frameCount == 0) {
        start();
      }
      break;
    case Phase::interrupted:
      if (from == Phase::recording) interrupt();
      break;
    case Phase::processing:
      // The gate stands last in the condition because it sends error events and must run only on
      // entry.
      if ((from == Phase::recording || from == Phase::interrupted) && keyframeGatePasses()) stop();
      break;
    case Phase::completed:
      break;
    case Phase::failed:
      interrupt();
      break;
  }
}

void StitchFlowAdapter::start() {
  const auto camera = cameraManager_->camera();
  if (!sessionPaths_ || !camera) return;
  // The engine goes first: if it refuses, the recorder, clock and camera have not been touched
  // yet.
  const bool started = flowStitchManager_->start(engineZoom(cameraManager_->currentLensType()));
  flowStitchManager_->setIsStitching(started);
  if (!started) {
    stateMachine_->send(StitchFlowEvent::error(FlowError::stitchingFailed(kStartRefusedCode)));
    return;
  }
  // Before the camera runs, so that no frame of this recording is counted as one of the last.
  framePath_->restartCount();
  recordingManager_->setupRecording(camera, sessionPaths_->videoURL);
  recordingTimerManager_->start();
  cameraManager_->startRunning();
  if (motionMonitor_) motionMonitor_->resumeMonitoring();
  Constants::setZoomRatio(cameraManager_->currentZoomFactor());
  taggedLog("FlowStitch start");
}

// Leaves the engine and the recorder open, so an interrupted capture can still go on to processing
// with the keyframes it has.
void StitchFlowAdapter::interrupt() {
  cameraManager_->stopRunning();
  frameProcessingManager_->stopProcessing();
  recordingTimerManager_->stop();
  if (motionMonitor_) motionMonitor_->pauseMonitoring();
  taggedLog("FlowStitch interrupt");
}

// With a minimum of 5, no keyframes sends noKeyframes, 3 send minKeyframes and 5 pass. Zero fails
// even when the minimum is 0. The errors are sent from inside transition(), as nested events.
bool StitchFlowAdapter::keyframeGatePasses() {
  const auto& recording = stateMachine_->context().recording;
  if (!recording) return false;
  const auto count = static_cast<std::int64_t>(recording->takeImages.size());
  if (count == 0) {
    stateMachine_->send(StitchFlowEvent::error(FlowError::noKeyframes()));
    return false;
  }
  if (count >= stitchingMinCount_) return true;
  stateMachine_->send(StitchFlowEvent::error(FlowError::minKeyframes()));
  return false;
}

// Quiets the inputs on the main thread, then closes the video and stops the engine on a background
// queue. The outcome comes back through the delegate methods, not from here.
void StitchFlowAdapter::stop() {
  cameraManager_->stopRunning();
  frameProcessingManager_->stopProcessing();
  recordingTimerManager_->stop();
  if (motionMonitor_) motionMonitor_->pauseMonitoring();
  // Started before the task is posted, so the measured wait includes draining the frames and
  // closing the video.
  delayedTaskManager_->startDelayedTask();
  // Holds the services, not the adapter, whose teardown must stay on the main thread.
  platform::globalQueue(platform::QualityOfService::userInitiated)
      ->post([weak = weak_from_this(), framePath = framePath_, recorder = recordingManager_,
              engine = flowStitchManager_] {
        // expired() takes no strong reference; lock() could make this task the last owner and run
        // the destructor on this queue.
        if (weak.expired()) return;
        // The frame in flight is written before the file is closed.
        framePath->drain();
        recorder->finishRecording();
        engine->setIsStitching(false);
        (void)engine->stop();
      });
  taggedLog("FlowStitch stop");
}

void StitchFlowAdapter::reset() {
  // The engine's new set-up creates the capture folder again; the removal of the old one, on a
  // background queue, must end first or it takes the new folder with it.
  FlowEngine::BeforeSetUp removeFolder;
  if (sessionPaths_) {
    // The path is copied, so the closure does not depend on the adapter. done() is called whatever
    // the removal reports, so a failed removal does not hold up the new set-up.
    removeFolder = [path = sessionPaths_->cachePath](std::function<void()> done) {
      FileHelper::clearAndRemoveFolder(path, [done = std::move(done)](bool) { done(); });
    };
  }
  flowStitchManager_->resetAndReinitialize(std::move(removeFolder));
  recordingTimerManager_->stop();
  (void)delayedTaskManager_->cancelDelayedTask();
  if (motionMonitor_) motionMonitor_->resetWarningState();
  // The camera runs again, but transition() keeps the frame path off while the machine is idle.
  cameraManager_->startRunning();
  taggedLog("FlowStitch reset");
}

void StitchFlowAdapter::timerDidUpdate(std::int64_t seconds, const std::string& formattedTime) {
  const auto& recording = stateMachine_->context().recording;
  if (!recording) return;
  // The clock knows only the time, so the current frame count is handed back unchanged.
  stateMachine_->send(
      StitchFlowEvent::updateRecording(recording->frameCount, static_cast<double>(seconds), formattedTime));
}

void StitchFlowAdapter::timerDidReachMaxDuration() {
  stateMachine_->send(StitchFlowEvent::interrupted(InterruptionReason::maxDurationReached(kMaxDurationCode)));
}

void StitchFlowAdapter::delayedTaskDidReachLongWait(std::int64_t elapsedSeconds) {
  // The longest 64-bit value takes 20 characters, sign included, so the buffer always suffices.
  // to_chars writes no terminator, hence the string built from a range.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, elapsedSeconds).ptr;
  printLine("long time wait: " + std::string(digits, end) + "ms");
  if (onLongWait) onLongWait(elapsedSeconds);
}

void StitchFlowAdapter::delayedTaskDidTimeout(std::int64_t elapsedSeconds) {
  stateMachine_->send(StitchFlowEvent::error(FlowError::timeout(elapsedSeconds)));
}

void StitchFlowAdapter::recordingDidComplete() { stateMachine_->send(StitchFlowEvent::recordingFinished()); }

void StitchFlowAdapter::recordingDidFail(const platform::Error& error) {
  stateMachine_->send(StitchFlowEvent::error(FlowError::recordingFailed(error)));
}

void StitchFlowAdapter::cameraDidFail(const platform::Error& error) {
  stateMachine_->send(StitchFlowEvent::error(FlowError::cameraError(error)));
}

void StitchFlowAdapter::didProcessKeyFrame(const lindqor::NSFrameDataOutput& output) {
  // Both paths travel in one event, which keeps the two image lists in step; the number of
  // full-size images is what the keyframe gate counts.
  stateMachine_->send(StitchFlowEvent::addKeyframe(output.localPath(), output.compressedPath()));
}

void StitchFlowAdapter::didUpdateAIPoints(const std::vector<double>& points) {
  if (const auto layer = cameraManager_->previewLayer()) AIDrawHelper::drawAIPoints(points, *layer);
}

void StitchFlowAdapter::flowStitchDidProduceResult(const lindqor::NSStitchOutput& output) {
  // Cancelling yields the elapsed wait and comes before the event, so the watch has ended when the
  // result is handled.
  const auto duration = delayedTaskManager_->cancelDelayedTask();
  // The output is copied into shared ownership so that contexts can keep it after this callback
  // returns.
  stateMachine_->send(StitchFlowEvent::stitchingFinished(std::make_shared<const lindqor::NSStitchOutput>(output),
                                                         static_cast<double>(duration)));
}

// Code 606 interrupts the capture; another code, say 12, becomes stitchingFailed(12).
void StitchFlowAdapter::flowStitchDidFailWithError(std::int64_t code) {
  if (code == kTooManyKeyframesCode) {
    stateMachine_->send(StitchFlowEvent::interrupted(InterruptionReason::sdkError(kTooManyKeyframesCode)));
  } else {
    stateMachine_->send(StitchFlowEvent::error(FlowError::stitchingFailed(static_cast<int>(code))));
  }
}

}  // namespace vantelle
