#pragma once

#include "StitchModules/Managers/StitchFlowContext.h"
#include "StitchModules/Managers/StitchFlowEvent.h"
#include "StitchModules/Managers/StitchFlowPhase.h"
#include "platform/dispatch/Clock.h"

namespace vantelle {

// A phase with its context: what the state machine holds and publishes.
struct StitchFlowState {
  StitchFlowPhase phase = StitchFlowPhase::idle;
  StitchFlowContext context;

  friend bool operator==(const StitchFlowState&, const StitchFlowState&) = default;
};

// Which events each phase accepts and what they make of the context. Pure: the time of the
// reduction is an argument, and nothing outside the two values changes.
class StitchFlowReducer {
 public:
  StitchFlowReducer() = delete;

  // The phase and context after `event` in `phase` with `context`, at wall time `now`; the given pair
  // unchanged when `phase` does not accept `event`.
  static StitchFlowState reduce(StitchFlowPhase phase, const StitchFlowContext& context, const StitchFlowEvent& event,
                                platform::WallTime now);
};

}  // namespace vantelle
