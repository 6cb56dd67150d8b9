#include "platform/foundation/ThermalScript.h"

#include <utility>

#include "platform/dispatch/SignalStack.h"

namespace platform {

ThermalScript::ThermalScript(ThermalStateSource& source, std::vector<ThermalStep> steps)
    : thread_([this, &source, steps = std::move(steps)](std::stop_token stop) mutable {
        play(stop, source, std::move(steps));
      }) {}

ThermalScript::~ThermalScript() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void ThermalScript::wait() {
  if (thread_.joinable()) thread_.join();
}

void ThermalScript::play(std::stop_token stop, ThermalStateSource& source, std::vector<ThermalStep> steps) {
  const SignalStack signalStack;  // as every thread the platform starts
  for (const auto& step : steps) {
    {
      std::unique_lock lock(mutex_);
      // Only a stop request ends the wait early.
      wake_.wait_for(lock, stop, step.delay, [] { return false; });
    }
    if (stop.stop_requested()) return;
    source.setThermalState(step.state);
  }
}

}  // namespace platform
