#pragma once

#include <cstdint>

#include "flow/bridge/NSFrameDataOutput.h"
#include "flow/bridge/NSStitchOutput.h"

namespace lindqor {

// Receives the flow engine's messages from LindqorBridge. Every operation is optional: the
// defaults do nothing, as a message to a receiver that does not implement it would.
class StitcherDelegate {
 public:
  virtual ~StitcherDelegate() = default;

  // Never sent: the engine never invokes its reset callback.
  virtual void stitcherDidReset() {}
  // One completed run, on the main queue.
  virtual void didProduceStitchResult(const NSStitchOutput& output) { (void)output; }
  // An ErrorCode: 601 at once on the set-up's thread, every other code on the main queue.
  virtual void didFailWithError(int64_t code) { (void)code; }
  // Never sent: processFrame returns the answer instead.
  virtual void didProcessFrame(const NSFrameDataOutput& output) { (void)output; }
};

}  // namespace lindqor
