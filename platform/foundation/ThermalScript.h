#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/ThermalState.h"

namespace platform {

// One scripted change of the thermal state.
struct ThermalStep {
  std::chrono::milliseconds delay{0};        // wait before this change, counted from the previous one
  ThermalState state = ThermalState::nominal;  // the state it sets
};

// Plays thermal-state changes on a thread of its own, as the system delivers them: each change is posted
// from that thread, after its delay.
class ThermalScript {
public:
  // Starts playing `steps` on `source` at once.
  ThermalScript(ThermalStateSource& source, std::vector<ThermalStep> steps);
  // Drops the steps not yet played and waits for the thread. Must not run on the script's own thread
  // (from an observer of one of its changes).
  ~ThermalScript();
  ThermalScript(const ThermalScript&) = delete;
  ThermalScript& operator=(const ThermalScript&) = delete;

  // Waits until every step has been played (call it from the thread that owns the script).
  void wait();

private:
  void play(std::stop_token stop, ThermalStateSource& source, std::vector<ThermalStep> steps);

  std::mutex mutex_;                  // only for the cancellable waits
  std::condition_variable_any wake_;  // woken by a stop request
  std::jthread thread_;               // last: it starts after, and stops before, the members it uses
};

}  // namespace platform
