#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "StitchModules/Managers/CameraManager.h"
#include "StitchModules/Managers/FlowEngine.h"
#include "StitchModules/Managers/FrameProcessingManager.h"
#include "Tools/FlowRecorder.h"

namespace vantelle {

// The flow capture's frame path, the flow camera's delegate: while a recording runs, every frame goes
// to the recorder and, from the fifth on and while the engine stitches, to the frame pipeline. Kept
// apart from the orchestrator so that the camera's queue never holds (and so never destroys) it.
class FlowFramePath final : public CameraManagerDelegate {
 public:
  // The first frames of a recording never reach the engine.
  static constexpr std::int64_t kFirstEngineFrame = 5;

  // Camera failures go to `onCameraError`, on the thread the camera reports them on.
  FlowFramePath(std::shared_ptr<FlowRecorder> recorder, std::shared_ptr<FlowEngine> engine,
                std::shared_ptr<FrameProcessingManager> frames,
                std::function<void(const platform::Error&)> onCameraError);

  // Whether frames are taken now. Any thread.
  void setRecording(bool recording) { recording_.store(recording); }
  // Counts the next frame as a recording's first. Any thread.
  void restartCount() { internalFrameCount_.store(0); }
  // Returns once no frame taken before the recording stopped is still on its way to the recorder.
  // Call it after setRecording(false), off the camera's queue.
  void drain();

  void cameraManager(CameraManager& manager, const platform::SampleBuffer& sampleBuffer,
                     const platform::CaptureConnection& connection) override;
  void cameraManager(CameraManager& manager, const platform::Error& error) override;
  void cameraManagerDidStartRunning(CameraManager&) override {}
  void cameraManagerDidStopRunning(CameraManager&) override {}

 private:
  const std::shared_ptr<FlowRecorder> recorder_;
  const std::shared_ptr<FlowEngine> engine_;
  const std::shared_ptr<FrameProcessingManager> frames_;
  const std::function<void(const platform::Error&)> onCameraError_;
  std::mutex handover_;                         // held by a frame from its check to its hand-over
  std::atomic<bool> recording_ = false;
  std::atomic<std::int64_t> internalFrameCount_ = 0;  // frames seen in the current recording
};

}  // namespace vantelle
