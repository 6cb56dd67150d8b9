#include "StitchModules/Managers/StitchFlowStateMachine.h"

#include "platform/dispatch/MainExecutor.h"

namespace vantelle {

std::shared_ptr<StitchFlowStateMachine> StitchFlowStateMachine::create() {
  return std::shared_ptr<StitchFlowStateMachine>(new StitchFlowStateMachine);
}

void StitchFlowStateMachine::send(StitchFlowEvent event) {
  if (platform::isMainThread()) return reduceAndEmit(event);
  platform::mainExecutor()->post([weak = weak_from_this(), event = std::move(event)] {
    if (const auto machine = weak.lock()) machine->reduceAndEmit(event);
  });
}

void StitchFlowStateMachine::reduceAndEmit(const StitchFlowEvent& event) {
  const auto now = platform::mainExecutor()->clock().wallNow();
  state_ = StitchFlowReducer::reduce(state_.phase, state_.context, event, now);
  if (!onUpdated) return;
  // Copies, so that a nested event or a listener replacing itself cannot change what this call sees.
  const auto listener = onUpdated;
  const auto reduced = state_;
  listener(reduced.phase, reduced.context);
}

}  // namespace vantelle
