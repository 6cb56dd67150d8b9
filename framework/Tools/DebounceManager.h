#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/dispatch/Clock.h"

namespace vantelle {

// The interval in which a repeated tap counts as the same tap (a double tap), in seconds.
inline constexpr double kDefaultDebounceInterval = 0.5;

// Keeps repeated taps from running an action twice: an action named by a key is allowed only once a
// minimum interval has passed since the last allowed call with that key. Times are read from the main
// executor's steady clock.
class DebounceManager {
 public:
  // An action allowed by executeIfAllowed.
  using Action = std::function<void()>;

  // The process's manager; created on first use.
  static DebounceManager& shared();

  DebounceManager() = default;
  DebounceManager(const DebounceManager&) = delete;
  DebounceManager& operator=(const DebounceManager&) = delete;

  // True, and now recorded for `key`, when `key` has no allowed call yet or its last one is at least
  // `minInterval` seconds ago; false otherwise, recording nothing (taps in the interval do not extend it).
  bool shouldExecute(std::string_view key, double minInterval);

  // shouldExecute; when it allows, `action` is queued on the main executor. Returns at once.
  bool executeIfAllowed(std::string_view key, double minInterval, Action action);

 private:
  std::mutex mutex_;  // guards lastClickTimes_: callers are meant to be on the main thread, but a shared
                      // object must not race when one is not
  std::map<std::string, platform::SteadyTime, std::less<>> lastClickTimes_;
};

// What a debounced button carries, without any widget: its key and interval and the action its taps
// perform on a target. The interface toolkit's button forwards each tap to debounceButtonTapped.
class ButtonDebounce {
 public:
  std::string debounceKey = "default";
  double debounceInterval = kDefaultDebounceInterval;  // seconds

  // Keeps `action`, performed on `target` (held weakly) by later allowed taps; the action receives the
  // target and captures the button itself when it needs it.
  template <class Target>
  void setTarget(const std::shared_ptr<Target>& target, std::function<void(Target&)> action) {
    std::weak_ptr<Target> weak = target;
    originalTarget_ = weak;
    originalAction_ = [weak, action = std::move(action)] {
      if (const auto receiver = weak.lock()) action(*receiver);
    };
  }

  // A tap: without a living target or without an action nothing happens (false); otherwise `manager`
  // decides by key and interval, and an allowed tap's action runs on the main executor. True when allowed.
  bool debounceButtonTapped(DebounceManager& manager = DebounceManager::shared());

 private:
  std::weak_ptr<void> originalTarget_;
  DebounceManager::Action originalAction_;
};

}  // namespace vantelle
