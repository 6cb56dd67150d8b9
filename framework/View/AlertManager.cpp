#include "View/AlertManager.h"

namespace vantelle {
namespace {

constexpr double kOverlayAlpha = 0.7;

}  // namespace

AlertManager& AlertManager::shared() {
  static AlertManager manager;
  return manager;
}

void AlertManager::showAlert(std::optional<std::string> title, std::string message,
                             std::optional<CustomAlertButtonConfig> left, std::optional<CustomAlertButtonConfig> right,
                             platform::Screen& presentingVC, AlertPriority priority) {
  if (isAlertShowing_ && currentPriority_ > priority) return;
  CustomAlertHelper::dismissCurrent();
  isAlertShowing_ = true;
  currentPriority_ = priority;
  CustomAlertHelper::show(std::move(title), std::move(message), std::move(left), std::move(right), presentingVC,
                          kOverlayAlpha);
}

void AlertManager::showAlert(std::optional<std::string> title, std::string message,
                             std::optional<CustomAlertButtonConfig> left, std::optional<CustomAlertButtonConfig> right,
                             platform::Screen& presentingVC, double /*duration*/, AlertPriority priority) {
  showAlert(std::move(title), std::move(message), std::move(left), std::move(right), presentingVC, priority);
}

void AlertManager::reset() {
  isAlertShowing_ = false;
  currentPriority_ = AlertPriority::low;
}

}  // namespace vantelle
