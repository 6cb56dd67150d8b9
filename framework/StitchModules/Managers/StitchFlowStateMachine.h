#pragma once

#include <functional>
#include <memory>

#include "StitchModules/Managers/StitchFlowReducer.h"

namespace vantelle {

// Holds one flow capture's phase and context and moves them on by the reducer, on the main thread only.
// Events sent from other threads are queued to the main queue in the order sent; an event sent from
// the main thread, also from inside the listener, is handled before send returns (nested events depth
// first). Owned through a shared pointer, so that queued events find out whether it still exists.
class StitchFlowStateMachine : public std::enable_shared_from_this<StitchFlowStateMachine> {
 public:
  using Listener = std::function<void(StitchFlowPhase, const StitchFlowContext&)>;

  // A machine in idle with the empty context.
  static std::shared_ptr<StitchFlowStateMachine> create();

  StitchFlowStateMachine(const StitchFlowStateMachine&) = delete;
  StitchFlowStateMachine& operator=(const StitchFlowStateMachine&) = delete;

  // The current phase and context; main thread only.
  StitchFlowPhase phase() const { return state_.phase; }
  const StitchFlowContext& context() const { return state_.context; }

  // Called on the main thread after every event, also one that changed nothing, with the phase and
  // context that event produced (even when a nested event has moved the machine on since). Set it once,
  // on the main thread; it should hold its owner weakly.
  Listener onUpdated;

  // Reduces `event` now when called on the main thread; otherwise queues it there and drops it if the
  // machine is gone by then. Callable from any thread.
  void send(StitchFlowEvent event);

 private:
  StitchFlowStateMachine() = default;

  void reduceAndEmit(const StitchFlowEvent& event);

  StitchFlowState state_;  // main thread only
};

}  // namespace vantelle
