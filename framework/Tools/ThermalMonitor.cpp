#include "Tools/ThermalMonitor.h"

#include "Utils/Console.h"
#include "Utils/NumberText.h"

namespace vantelle {

using ThermalLevel = ThermalMonitor::ThermalLevel;

ThermalMonitor::ThermalMonitor(platform::ThermalStateSource& source, platform::NotificationCenter& center)
    : source_(source), center_(center) {
  observer_ = center_.addObserver(platform::ThermalStateSource::didChangeNotification, nullptr,
                                  [this](const platform::Notification&) { handleThermalChange(); });
}

ThermalMonitor::~ThermalMonitor() {
  center_.removeObserver(observer_);
}

ThermalMonitor& ThermalMonitor::shared() {
  static ThermalMonitor monitor(platform::ThermalStateSource::shared(),
                                platform::NotificationCenter::shared());
  return monitor;
}

void ThermalMonitor::setOnThermalStateChange(Listener listener) {
  std::lock_guard lock(mutex_);
  onThermalStateChange_ = std::move(listener);
}

ThermalLevel ThermalMonitor::levelFor(platform::ThermalState state) {
  switch (state) {
    case platform::ThermalState::fair: return ThermalLevel::fair;
    case platform::ThermalState::serious: return ThermalLevel::serious;
    case platform::ThermalState::critical: return ThermalLevel::critical;
    default: return ThermalLevel::nominal;
  }
}

void ThermalMonitor::handleThermalChange() {
  const auto state = source_.thermalState();
  printLine("Thermal state changed: " + integerText(static_cast<int>(state)));
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    listener = onThermalStateChange_;
  }
  if (listener) listener(levelFor(state));
}

std::string_view rawValue(ThermalLevel level) {
  switch (level) {
    case ThermalLevel::nominal: return "NORMAL";
    case ThermalLevel::fair: return "FAIR";
    case ThermalLevel::serious: return "SERIOUS";
    case ThermalLevel::critical: return "CRITICAL";
  }
  return "NORMAL";
}

std::optional<ThermalLevel> thermalLevel(std::string_view text) {
  for (auto level :
       {ThermalLevel::nominal, ThermalLevel::fair, ThermalLevel::serious, ThermalLevel::critical}) {
    if (rawValue(level) == text) return level;
  }
  return std::nullopt;
}

}  // namespace vantelle
