#include "platform/dispatch/CurrentValuePublisher.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch/ManualExecutor.h"

namespace {

using platform::CurrentValuePublisher;
using platform::Subscription;

TEST(CurrentValuePublisher, DeliversTheCurrentValueAtOnceThenEverySendInOrder) {
  CurrentValuePublisher<std::string> phase("idle");
  std::vector<std::string> first;
  std::vector<std::string> second;
  Subscription a = phase.subscribe([&](const std::string& value) { first.push_back(value); });
  phase.send("recording");
  Subscription b = phase.subscribe([&](const std::string& value) { second.push_back(value); });
  phase.send("processing");
  EXPECT_EQ(first, (std::vector<std::string>{"idle", "recording", "processing"}));
  EXPECT_EQ(second, (std::vector<std::string>{"recording", "processing"}));
  EXPECT_EQ(phase.value(), "processing");
}

// How a subscription ends.
enum class End { cancel, destroy, cancelledByEarlierReceiver, cancelsItselfOnReceiving1 };

struct CancelCase {
  const char* title;          // what the case shows
  End end;                    // how the watched subscription ends
  std::vector<int> received;  // what the watched receiver gets of 0 (initial), then sends of 1 and 2
};

const CancelCase kCancelCases[] = {
    {"cancel stops the deliveries", End::cancel, {0}},
    {"destroying the token stops the deliveries", End::destroy, {0}},
    {"a receiver earlier in line cancels it during a delivery", End::cancelledByEarlierReceiver, {0}},
    {"it cancels itself while receiving", End::cancelsItselfOnReceiving1, {0, 1}},
};

TEST(CurrentValuePublisher, NoDeliveryAfterCancel) {
  for (const CancelCase& c : kCancelCases) {
    SCOPED_TRACE(c.title);
    CurrentValuePublisher<int> publisher(0);
    std::vector<int> received;
    auto watched = std::make_unique<Subscription>();
    Subscription earlier = publisher.subscribe([&](int value) {
      if (value == 1 && c.end == End::cancelledByEarlierReceiver) watched->cancel();
    });
    *watched = publisher.subscribe([&](int value) {
      received.push_back(value);
      if (c.end == End::cancelsItselfOnReceiving1 && value == 1) watched->cancel();
    });
    if (c.end == End::cancel) watched->cancel();
    if (c.end == End::destroy) watched.reset();
    publisher.send(1);
    publisher.send(2);
    EXPECT_EQ(received, c.received);
  }
}

TEST(CurrentValuePublisher, ACancelledReceiverIsReleasedByTheNextSend) {
  CurrentValuePublisher<int> publisher(0);
  auto owner = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owner;
  Subscription subscription = publisher.subscribe([owner](int) {});
  owner.reset();
  subscription.cancel();
  EXPECT_FALSE(watch.expired());
  publisher.send(1);
  EXPECT_TRUE(watch.expired());
}

TEST(CurrentValuePublisher, ASendFromInsideADeliveryIsDeliveredDepthFirst) {
  CurrentValuePublisher<int> publisher(0);
  std::vector<std::string> log;
  Subscription a = publisher.subscribe([&](int value) {
    log.push_back("a" + std::to_string(value));
    if (value == 1) publisher.send(2);
  });
  Subscription b = publisher.subscribe([&](int value) { log.push_back("b" + std::to_string(value)); });
  log.clear();
  publisher.send(1);
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "b2", "b1"}));
  EXPECT_EQ(publisher.value(), 2);
}

TEST(CurrentValuePublisher, OnAnExecutorEveryDeliveryIsPostedInOrderAndSkippedOnceCancelled) {
  platform::ManualExecutor main;
  CurrentValuePublisher<int> publisher(0);
  std::vector<int> received;
  Subscription subscription = publisher.subscribe(main, [&](int value) { received.push_back(value); });
  publisher.send(1);
  EXPECT_TRUE(received.empty());
  main.drain();
  EXPECT_EQ(received, (std::vector<int>{0, 1}));
  publisher.send(2);
  subscription.cancel();
  main.drain();
  EXPECT_EQ(received, (std::vector<int>{0, 1}));
}

TEST(CurrentValuePublisher, RefusesAnEmptyReceiver) {
  CurrentValuePublisher<int> publisher(0);
  EXPECT_THROW((void)publisher.subscribe(nullptr), std::invalid_argument);
}

}  // namespace
