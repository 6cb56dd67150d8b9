#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// One posted notification.
struct Notification {
  std::string name;            // what happened, e.g. "N2FNotification"
  const void* sender = nullptr;  // the object that posted it; null when no object in particular
  nlohmann::json userInfo;     // details for the observers; null when there are none
};

// Names one observer registration, as returned by NotificationCenter::addObserver.
struct ObserverToken {
  std::uint64_t id = 0;  // 0: no registration

  explicit operator bool() const { return id != 0; }
  friend bool operator==(ObserverToken, ObserverToken) = default;
};

// Delivers notifications to the observers registered for them, synchronously on the posting thread.
// Observers may add and remove registrations (their own or others') while a notification is delivered,
// and any thread may post, add or remove at any time.
class NotificationCenter {
public:
  using Handler = std::function<void(const Notification&)>;

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process's default centre, created on first use and kept to the end of the process.
  static NotificationCenter& shared();

  // Calls `handler` for each later post of `name` by `sender` (by any sender when null); an empty
  // handler registers nothing and gives the null token.
  ObserverToken addObserver(std::string name, const void* sender, Handler handler);

  // Ends a registration: its handler is not started again, not even by a delivery already under way
  // (a call running at this moment on another thread still finishes). Unknown tokens are ignored.
  void removeObserver(ObserverToken token);

  // Calls every matching observer in registration order on this thread and returns when all are done.
  // Observers registered during the delivery first hear the next post. An exception thrown by a handler
  // reaches the poster and the remaining observers are skipped.
  void post(const Notification& notification);

private:
  struct Registration;

  std::mutex mutex_;                                        // guards the two members below
  std::vector<std::shared_ptr<Registration>> registrations_;  // in registration order
  std::uint64_t lastId_ = 0;                                // the id of the newest token
};

}  // namespace platform
