#pragma once

#include <optional>
#include <string>

#include "View/CustomAlertHelper.h"

namespace vantelle {

// How much an alert matters; later cases rank higher.
enum class AlertPriority { low, normal, high };

// The priority gate in front of the custom alerts: while an alert it admitted is showing, a new
// alert of lower priority is dropped; one of equal or higher priority replaces it. Any button of
// any custom alert frees the gate again. Main thread only.
class AlertManager {
 public:
  // The process's gate.
  static AlertManager& shared();

  // Shows a two-button alert over `presentingVC` on a 0.7 overlay unless the gate drops it.
  void showAlert(std::optional<std::string> title, std::string message, std::optional<CustomAlertButtonConfig> left,
                 std::optional<CustomAlertButtonConfig> right, platform::Screen& presentingVC, AlertPriority priority);

  // The form the video screen calls; `duration` is accepted and not used.
  void showAlert(std::optional<std::string> title, std::string message, std::optional<CustomAlertButtonConfig> left,
                 std::optional<CustomAlertButtonConfig> right, platform::Screen& presentingVC, double duration,
                 AlertPriority priority);

  // Frees the gate.
  void reset();

  bool isAlertShowing() const { return isAlertShowing_; }
  AlertPriority currentPriority() const { return currentPriority_; }

 private:
  AlertManager() = default;

  bool isAlertShowing_ = false;                    // an admitted alert is on screen
  AlertPriority currentPriority_ = AlertPriority::low;  // its priority
};

}  // namespace vantelle
