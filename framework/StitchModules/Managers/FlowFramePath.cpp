/*
 * Hands camera frames to the recorder first and then, if the engine is due, to the frame pipeline.
 * One mutex covers a frame's whole passage, so stopping means clearing the flag and then draining.
 */
#include "StitchModules/Managers/FlowFramePath.h"

namespace vantelle {

FlowFramePath::FlowFramePath(std::shared_ptr<FlowRecorder> recorder, std::shared_ptr<FlowEngine> engine,
                             std::shared_ptr<FrameProcessingManager> frames,
                             std::function<void(const platform::Error&)> onCameraError)
    : recorder_(std::move(recorder)),
      engine_(std::move(engine)),
      frames_(std::move(frames)),
      onCameraError_(std::move(onCameraError)) {}

// Taking the lock is the wait: a frame in progress holds it.
void FlowFramePath::drain() { const std::lock_guard lock(handover_); }

void FlowFramePath::cameraManager(CameraManager&, const platform::SampleBuffer& sampleBuffer,
                                  const platform::CaptureConnection& connection) {
  const std::lock_guard lock(handover_);
  // Checked under the lock, so after drain() no frame can still act on an old true.
  if (!recording_.load()) return;
  const std::int64_t count = internalFrameCount_.fetch_add(1);
  recorder_->writeFrame(sampleBuffer, count);
  // `count` starts at 0: the fourth frame gives 3 + 1 = 4 and stops here, the fifth gives 5 and
  // passes.
  if (count + 1 < kFirstEngineFrame || !engine_->isStitching()) return;
  frames_->processFrame(sampleBuffer, connection, engine_, true);
}

void FlowFramePath::cameraManager(CameraManager&, const platform::Error& error) { onCameraError_(error); }

}  // namespace vantelle
