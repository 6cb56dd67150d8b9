#pragma once

#include <atomic>
#include <memory>

namespace platform {

// The token of one subscription: cancelling it, or destroying it, stops the deliveries.
// Keep it for as long as the deliveries are wanted.
class Subscription {
 public:
  // No subscription.
  Subscription() = default;

  // Wraps the flag a publisher checks before each delivery.
  explicit Subscription(std::shared_ptr<std::atomic<bool>> active) : active_(std::move(active)) {}

  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      active_ = std::move(other.active_);
    }
    return *this;
  }
  ~Subscription() { cancel(); }

  // Stops the deliveries: none starts after this returns on the thread they arrive on.
  void cancel() {
    if (active_) active_->store(false);
  }

 private:
  std::shared_ptr<std::atomic<bool>> active_;  // shared with the publisher
};

}  // namespace platform
