#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace platform {

struct NotificationCenter::Registration {
  std::uint64_t id;            // the token's id
  std::string name;            // the notification observed
  const void* sender;          // the only sender heard; null for any
  Handler handler;             // what to call
  std::atomic<bool> active{true};  // false once removed; checked before every call
};

NotificationCenter& NotificationCenter::shared() {
  static NotificationCenter center;
  return center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* sender, Handler handler) {
  if (!handler) return {};
  std::lock_guard lock(mutex_);
  auto registration = std::make_shared<Registration>();
  registration->id = ++lastId_;
  registration->name = std::move(name);
  registration->sender = sender;
  registration->handler = std::move(handler);
  registrations_.push_back(registration);
  return ObserverToken{registration->id};
}

void NotificationCenter::removeObserver(ObserverToken token) {
  std::shared_ptr<Registration> removed;  // released after the lock, so no handler state dies under it
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(registrations_.begin(), registrations_.end(),
                           [&](const auto& r) { return r->id == token.id; });
    if (it == registrations_.end()) return;
    removed = std::move(*it);
    registrations_.erase(it);
    removed->active.store(false);
  }
}

void NotificationCenter::post(const Notification& notification) {
  // Deliver from a snapshot with the lock released: handlers may post, add and remove re-entrantly,
  // and the `active` flag keeps a removal made during this delivery effective at once.
  std::vector<std::shared_ptr<Registration>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& r : registrations_) {
      if (r->name == notification.name && (r->sender == nullptr || r->sender == notification.sender)) {
        matching.push_back(r);
      }
    }
  }
  for (const auto& r : matching) {
    if (r->active.load()) r->handler(notification);
  }
}

}  // namespace platform
