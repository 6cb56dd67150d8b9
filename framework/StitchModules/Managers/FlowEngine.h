#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "StitchModules/Managers/FlowStitchManagerDelegate.h"
#include "flow/bridge/NSFrameDataInput.h"
#include "flow/bridge/NSFrameDataOutput.h"

namespace vantelle {

// The flow-stitching engine as flow capture control drives it: set up for a capture folder, one run
// at a time, frames, and whether frames go to it now. FlowStitchManager drives the real engine.
class FlowEngine {
 public:
  virtual ~FlowEngine() = default;

  // Sets who hears results and errors; held weakly. Main thread.
  virtual void setDelegate(std::weak_ptr<FlowStitchManagerDelegate> delegate) = 0;

  // Sets the engine up for the capture folder `cachePath`; false when a resource is missing (a failure
  // of the engine's own set-up reaches the delegate as 601). Main thread.
  virtual bool initialize(const std::string& cachePath) = 0;

  // Work that must end before the engine is set up again; it calls `done` on the main thread when it has.
  using BeforeSetUp = std::function<void(std::function<void()> done)>;

  // Abandons the current run now and sets the engine up again for the same folder 0.2 s later, but not
  // before `beforeSetUp` (when given) is done; frames and starts are refused until then. A later reset
  // takes over: the set-up of an earlier one is dropped. Main thread.
  virtual void resetAndReinitialize(BeforeSetUp beforeSetUp) = 0;

  // Begins a run; false when the engine refuses. Main thread.
  virtual bool start(float zoom) = 0;

  // Ends the run and waits for the panorama, which then reaches the delegate (or an error does); false
  // without an engine. Blocks: call it on a background queue.
  virtual bool stop() = 0;

  // Abandons the run; a stop under way on another thread returns without a result. Returns when done,
  // after a frame inside the engine. Any thread.
  virtual void reset() = 0;

  // The engine's answer to one frame; none when it refuses the frame. On the frame queue.
  virtual std::optional<lindqor::NSFrameDataOutput> processFrame(const lindqor::NSFrameDataInput& input) = 0;

  // Whether frames go to the engine: set by the orchestrator from the start's answer and cleared at
  // stop and reset. Any thread.
  bool isStitching() const { return isStitching_.load(); }
  void setIsStitching(bool value) { isStitching_.store(value); }

 private:
  std::atomic<bool> isStitching_ = false;
};

}  // namespace vantelle
