#pragma once

#include <cstdint>
#include <string>

#include "Model/ShotRecords.h"

namespace vantelle {

// The listener of the photo-engine holder, held weakly by it; called on the main thread.
class StitchCVProxy {
 public:
  virtual ~StitchCVProxy() = default;

  // The engine refused a frame asked for with `requestedType` with a negative `code`; `message` is the
  // localized text made for it, empty for a code without one.
  virtual void catchedError(const std::string& message, std::int64_t code, CVHandlerType requestedType) = 0;

  // The engine's answer for one processed frame.
  virtual void success(const CVCallbackModel& model) = 0;
};

}  // namespace vantelle
