#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/dispatch/Executor.h"
#include "platform/dispatch/Subscription.h"

namespace platform {

// Holds a current value and hands it, and every later one, to its subscribers, in the order
// sent. Sends must come from one thread at a time (the owner's); value, subscribe and
// cancel are safe from any thread. A send from inside a delivery is delivered at once,
// depth first, before the outer send reaches the remaining subscribers.
template <class T>
class CurrentValuePublisher {
 public:
  using Receiver = std::function<void(const T&)>;

  explicit CurrentValuePublisher(T initial) : value_(std::move(initial)) {}
  CurrentValuePublisher(const CurrentValuePublisher&) = delete;
  CurrentValuePublisher& operator=(const CurrentValuePublisher&) = delete;

  // The value sent last, or the initial one.
  T value() const {
    const std::lock_guard lock(mutex_);
    return value_;
  }

  // Makes `value` current and delivers it to every subscriber.
  void send(T value) {
    Subscribers cancelled;  // released after the lock
    Subscribers receivers;
    {
      const std::lock_guard lock(mutex_);
      value_ = value;
      cancelled = takeCancelled();
      receivers = subscribers_;
    }
    for (const auto& subscriber : receivers) deliver(subscriber, value);
  }

  // Delivers the current value now, on the calling thread, and every later one on the sender's.
  [[nodiscard]] Subscription subscribe(Receiver receiver) { return add(nullptr, std::move(receiver)); }

  // Delivers the current value and every later one as tasks posted to `executor`, in order;
  // a delivery still queued when the subscription is cancelled is skipped. `executor` must
  // outlive the subscription.
  [[nodiscard]] Subscription subscribe(Executor& executor, Receiver receiver) {
    return add(&executor, std::move(receiver));
  }

 private:
  struct Subscriber {
    std::shared_ptr<std::atomic<bool>> active;  // cleared by the Subscription
    Executor* executor;                         // null: deliver on the sender's thread
    Receiver receiver;                          // what to call
  };
  using Subscribers = std::vector<std::shared_ptr<Subscriber>>;

  Subscription add(Executor* executor, Receiver receiver) {
    if (!receiver) throw std::invalid_argument("CurrentValuePublisher::subscribe: empty receiver");
    auto subscriber = std::make_shared<Subscriber>(
        Subscriber{std::make_shared<std::atomic<bool>>(true), executor, std::move(receiver)});
    Subscribers cancelled;  // released after the lock
    std::optional<T> current;
    {
      const std::lock_guard lock(mutex_);
      cancelled = takeCancelled();
      subscribers_.push_back(subscriber);
      // Posted under the lock (a post never runs the task inline): a send from another thread
      // could otherwise post a newer value ahead of this one.
      if (executor != nullptr) deliver(subscriber, value_);
      else current = value_;
    }
    if (current) deliver(subscriber, *current);
    return Subscription(subscriber->active);
  }

  // Removes the cancelled subscribers and hands them back, so that their receivers' captures
  // are released outside the lock; mutex_ held.
  Subscribers takeCancelled() {
    const auto cancelled = std::stable_partition(subscribers_.begin(), subscribers_.end(),
                                                 [](const auto& s) { return s->active->load(); });
    Subscribers removed(std::make_move_iterator(cancelled), std::make_move_iterator(subscribers_.end()));
    subscribers_.erase(cancelled, subscribers_.end());
    return removed;
  }

  static void deliver(const std::shared_ptr<Subscriber>& subscriber, const T& value) {
    if (subscriber->executor == nullptr) {
      if (subscriber->active->load()) subscriber->receiver(value);
      return;
    }
    subscriber->executor->post([subscriber, value] {
      if (subscriber->active->load()) subscriber->receiver(value);
    });
  }

  mutable std::mutex mutex_;  // guards value_ and subscribers_
  T value_;                   // the current value
  Subscribers subscribers_;   // in order of subscription
};

}  // namespace platform
