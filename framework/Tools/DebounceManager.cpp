#include "Tools/DebounceManager.h"

#include <chrono>

#include "platform/dispatch/MainExecutor.h"

namespace vantelle {

DebounceManager& DebounceManager::shared() {
  static DebounceManager manager;
  return manager;
}

bool DebounceManager::shouldExecute(std::string_view key, double minInterval) {
  const platform::SteadyTime now = platform::mainExecutor()->clock().now();
  const std::lock_guard lock(mutex_);
  const auto last = lastClickTimes_.find(key);
  if (last != lastClickTimes_.end()) {
    if (now - last->second < std::chrono::duration<double>(minInterval)) return false;
    last->second = now;
  } else {
    lastClickTimes_.emplace(key, now);
  }
  return true;
}

bool DebounceManager::executeIfAllowed(std::string_view key, double minInterval, Action action) {
  platform::requireTask(action, "DebounceManager::executeIfAllowed");
  if (!shouldExecute(key, minInterval)) return false;
  platform::mainExecutor()->post(std::move(action));
  return true;
}

bool ButtonDebounce::debounceButtonTapped(DebounceManager& manager) {
  if (!originalAction_ || originalTarget_.expired()) return false;
  return manager.executeIfAllowed(debounceKey, debounceInterval, originalAction_);
}

}  // namespace vantelle
