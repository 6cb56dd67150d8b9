#pragma once

#include <vector>

#include "flow/bridge/NSFrameDataOutput.h"

namespace vantelle {

// Hears what the flow engine made of the live frames; implemented by the flow capture's orchestrator.
// Called on the main thread.
class FrameProcessingDelegate {
 public:
  virtual ~FrameProcessingDelegate() = default;

  // The engine took the frame as a keyframe.
  virtual void didProcessKeyFrame(const lindqor::NSFrameDataOutput& output) = 0;

  // The centres of the shelf units the engine found in a frame: x, y pairs normalised to the frame.
  virtual void didUpdateAIPoints(const std::vector<double>& points) = 0;
};

}  // namespace vantelle
