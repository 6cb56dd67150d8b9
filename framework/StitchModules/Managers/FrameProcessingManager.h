#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "StitchModules/Managers/FlowEngine.h"
#include "StitchModules/Managers/FrameProcessingDelegate.h"
#include "platform/devices/CaptureOutputs.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/WorkItem.h"
#include "platform/media/SampleBuffer.h"

namespace vantelle {

// Hands the newest camera frame of a flow recording to the flow engine, one at a time, on the serial
// queue "com.quennet.frame.processing": a frame scheduled while another waits replaces it, so the
// engine always gets the newest. Keyframes and unit centres come back to the delegate on the main
// queue. Made with make(); frames are scheduled on the camera's queue, the rest on the main thread.
class FrameProcessingManager : public std::enable_shared_from_this<FrameProcessingManager> {
 public:
  // The label of its frame queue (a replay that must not outrun the engine keeps up with it).
  static constexpr const char* kQueueLabel = "com.quennet.frame.processing";

  // A manager with its own frame queue, answering on the main executor installed now.
  static std::shared_ptr<FrameProcessingManager> make();
  // Lets go of the frame queue without waiting: what is on it (a frame in the engine, work handed
  // over) still runs there, and the queue then ends by itself.
  ~FrameProcessingManager();
  FrameProcessingManager(const FrameProcessingManager&) = delete;
  FrameProcessingManager& operator=(const FrameProcessingManager&) = delete;

  // Sets who hears the engine's answers; held weakly. Main thread.
  void setDelegate(std::weak_ptr<FrameProcessingDelegate> delegate) { delegate_ = std::move(delegate); }

  // Schedules `sampleBuffer` for `engine` in place of a frame still waiting. It reaches the engine
  // only when `isStitching` and, when its turn comes, the engine's own flag still says so.
  void processFrame(const platform::SampleBuffer& sampleBuffer, const platform::CaptureConnection& connection,
                    std::shared_ptr<FlowEngine> engine, bool isStitching);

  // Drops the frame still waiting; one inside the engine finishes and is answered.
  void stopProcessing();

  // Runs `work` on the frame queue once the frame now inside the engine, if any, is done; returns at
  // once. For what must wait for that frame (the engine's reset) and must not wait on the main thread.
  void afterCurrentFrame(platform::Task work);

 private:
  FrameProcessingManager();

  // On the frame queue.
  void perform(const platform::SampleBuffer& sampleBuffer, const platform::CaptureConnection& connection,
               FlowEngine& engine);
  // On the main thread.
  void handle(const lindqor::NSFrameDataOutput& output);

  std::shared_ptr<platform::Executor> frameProcessingQueue_;  // let go of at destruction
  const std::shared_ptr<platform::Executor> mainQueue_;
  std::mutex mutex_;                                   // guards currentWorkItem_
  std::optional<platform::WorkItem> currentWorkItem_;  // the frame scheduled last
  std::weak_ptr<FrameProcessingDelegate> delegate_;    // main thread
};

// The engine's input for an NV12 frame: format 1, its size, its planes packed densely (width bytes
// per row, so padded camera rows never make the engine refuse it), the connection's orientation as
// its raw value (1 portrait, 2 upside down, 3 landscape right, 4 landscape left) and its presentation
// time in whole milliseconds. None for another pixel format, a frame without planes or an invalid time.
std::optional<lindqor::NSFrameDataInput> engineInput(const platform::SampleBuffer& sampleBuffer,
                                                     const platform::CaptureConnection& connection);

// The centres of `boxes` (x, y, width, height each, normalised), as x, y pairs in box order.
std::vector<double> boxCentres(std::span<const float> boxes);

}  // namespace vantelle
