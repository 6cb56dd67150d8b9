#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ThermalState.h"

namespace vantelle {

// Passes the process's thermal-state changes to one listener (the flow capture screen, which reports
// a hot phone to the host). It decides nothing itself.
class ThermalMonitor {
 public:
  // The device's heat level, as reported to the listener and the host.
  enum class ThermalLevel {
    nominal,   // "NORMAL"
    fair,      // "FAIR"
    serious,   // "SERIOUS"
    critical,  // "CRITICAL"
  };

  using Listener = std::function<void(ThermalLevel)>;

  // A monitor of `source`'s changes as `center` delivers them (from any sender).
  ThermalMonitor(platform::ThermalStateSource& source, platform::NotificationCenter& center);
  // Stops observing. A change being delivered at this moment on another thread may still reach it, so
  // only destroy a monitor once its source has gone quiet (the shared one is never destroyed).
  ~ThermalMonitor();
  ThermalMonitor(const ThermalMonitor&) = delete;
  ThermalMonitor& operator=(const ThermalMonitor&) = delete;

  // The process's monitor, observing the process's thermal state; created on first use.
  static ThermalMonitor& shared();

  // Sets (or, with an empty function, clears) the listener. It is called on the thread that delivers
  // the change; a listener that touches the interface must move to the main thread itself.
  void setOnThermalStateChange(Listener listener);

  // The level of thermal state `state`: the level at the same position, nominal for any other state.
  static ThermalLevel levelFor(platform::ThermalState state);

 private:
  // Prints "Thermal state changed: " and the state's number, then tells the listener.
  void handleThermalChange();

  platform::ThermalStateSource& source_;
  platform::NotificationCenter& center_;
  platform::ObserverToken observer_;

  std::mutex mutex_;  // guards the listener; it is copied out and called unlocked
  Listener onThermalStateChange_;
};

// The text of `level`: "NORMAL", "FAIR", "SERIOUS" or "CRITICAL".
std::string_view rawValue(ThermalMonitor::ThermalLevel level);

// The level whose text is exactly `text`; none otherwise.
std::optional<ThermalMonitor::ThermalLevel> thermalLevel(std::string_view text);

}  // namespace vantelle
