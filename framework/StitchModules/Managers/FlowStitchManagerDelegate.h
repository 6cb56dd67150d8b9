#pragma once

#include <cstdint>

#include "flow/bridge/NSStitchOutput.h"

namespace vantelle {

// Hears the flow engine's outcome of a run; implemented by the flow capture's orchestrator. Called on
// the main thread.
class FlowStitchManagerDelegate {
 public:
  virtual ~FlowStitchManagerDelegate() = default;

  // The run's result, once per run after its stop.
  virtual void flowStitchDidProduceResult(const lindqor::NSStitchOutput& output) = 0;

  // An engine error: 601 (set-up failed; on the thread of the set-up), 602, 603, 606 or 607.
  virtual void flowStitchDidFailWithError(std::int64_t code) = 0;
};

}  // namespace vantelle
