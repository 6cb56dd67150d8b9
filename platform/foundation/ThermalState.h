#pragma once

#include <atomic>

#include "platform/foundation/NotificationCenter.h"

namespace platform {

// The device's heat level as the system reports it. Other numbers can occur (and be scripted);
// whoever reads the state decides what they mean.
enum class ThermalState : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

// The process's thermal state, and the notification that tells of each change.
class ThermalStateSource {
public:
  // Posted with this source as sender and {"thermalState": <number>} on the thread that made the change.
  static constexpr const char* didChangeNotification = "ThermalStateDidChangeNotification";

  // Starts at nominal and posts its changes on `center`.
  explicit ThermalStateSource(NotificationCenter& center);
  ThermalStateSource(const ThermalStateSource&) = delete;
  ThermalStateSource& operator=(const ThermalStateSource&) = delete;

  // The process's source, posting on NotificationCenter::shared(); created on first use.
  static ThermalStateSource& shared();

  // The latest state.
  ThermalState thermalState() const { return state_.load(); }

  // Makes `state` current and, when it differs from the previous one, posts the change notification on
  // the calling thread before returning. Changes made at once from several threads may be delivered in
  // either order; thermalState() always gives the latest.
  void setThermalState(ThermalState state);

private:
  NotificationCenter& center_;
  std::atomic<ThermalState> state_{ThermalState::nominal};
};

}  // namespace platform
