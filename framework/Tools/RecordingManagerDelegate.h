#pragma once

#include "platform/foundation/Error.h"

namespace vantelle {

// Hears how a flow recording ended; implemented by the flow capture's orchestrator.
class RecordingManagerDelegate {
 public:
  virtual ~RecordingManagerDelegate() = default;

  // The video file is complete (or nothing was written).
  virtual void recordingDidComplete() = 0;

  // The recording failed with `error`.
  virtual void recordingDidFail(const platform::Error& error) = 0;
};

}  // namespace vantelle
