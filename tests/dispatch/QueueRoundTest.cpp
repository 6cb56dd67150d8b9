#include "platform/dispatch/QueueRound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/ManualExecutor.h"

namespace {

// Every serial queue a virtual-time queue of its own, so that a test steps each one apart.
class OwnQueues final : public platform::QueueProvider {
 public:
  std::shared_ptr<platform::Executor> global(platform::QualityOfService) override { return serialQueue("global"); }
  std::shared_ptr<platform::Executor> serialQueue(std::string) override {
    return std::make_shared<platform::ManualExecutor>();
  }
};

platform::ManualExecutor& manual(const std::shared_ptr<platform::Executor>& queue) {
  return dynamic_cast<platform::ManualExecutor&>(*queue);
}

// A replay's marker must not come back before the frame queue has run the frame handed to it, nor
// before the main queue has run the answer that frame posted there.
TEST(QueueRound, RunsATaskOnlyOnceEveryTrackedQueueAndTheLastRanTheWorkBeforeIt) {
  const auto tracker = std::make_shared<platform::LabelledQueueTracker>(std::make_shared<OwnQueues>(),
                                                                       std::set<std::string>{"frames"});
  auto frames = tracker->serialQueue("frames");
  const auto other = tracker->serialQueue("other");
  EXPECT_EQ(tracker->live(), std::vector<std::shared_ptr<platform::Executor>>{frames});
  const auto main = std::make_shared<platform::ManualExecutor>();
  platform::QueueRound round([tracker] { return tracker->live(); }, main);

  std::vector<std::string> order;
  frames->post([&] { main->post([&] { order.push_back("answer"); }); });
  round.post([&] { order.push_back("marker"); });
  main->drain();
  EXPECT_TRUE(order.empty()) << "the marker ran before the frame queue had";
  manual(frames).drain();
  manual(other).drain();
  main->drain();
  EXPECT_EQ(order, (std::vector<std::string>{"answer", "marker"}));

  // A queue let go of is no longer waited for.
  frames.reset();
  EXPECT_TRUE(tracker->live().empty());
  round.post([&] { order.push_back("alone"); });
  main->drain();
  EXPECT_EQ(order.back(), "alone");
}

}  // namespace
