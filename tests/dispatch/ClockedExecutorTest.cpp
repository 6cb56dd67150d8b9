#include "platform/dispatch/ClockedExecutor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/Timer.h"

namespace {

using namespace std::chrono_literals;
using platform::Duration;

// The runner's virtual time, less the stretches it was told to stand still.
class StandingClock final : public platform::Clock {
 public:
  explicit StandingClock(const platform::Clock& base) : base_(base) {}
  platform::SteadyTime now() const override { return (standingSince_ ? *standingSince_ : base_.now()) - stood_; }
  platform::WallTime wallNow() const override { return base_.wallNow(); }
  platform::TimeZone timeZone() const override { return base_.timeZone(); }

  void stand() { standingSince_ = base_.now(); }
  void run() {
    stood_ += base_.now() - *standingSince_;
    standingSince_.reset();
  }

 private:
  const platform::Clock& base_;
  std::optional<platform::SteadyTime> standingSince_;
  Duration stood_{};
};

class ClockedExecutorTest : public ::testing::Test {
 protected:
  int ms() const { return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(runner->clock().now().time_since_epoch()).count()); }

  std::shared_ptr<platform::ManualExecutor> runner = std::make_shared<platform::ManualExecutor>();
  std::shared_ptr<StandingClock> clock = std::make_shared<StandingClock>(runner->clock());
  platform::ClockedExecutor executor{runner, clock};
  std::vector<int> ranAtMs;  // the runner's time of each run
};

TEST_F(ClockedExecutorTest, ADelayedTaskWaitsForItsOwnClockWhichMayStand) {
  EXPECT_EQ(&executor.clock(), clock.get());
  executor.postAfter(100ms, [this] { ranAtMs.push_back(ms()); });
  executor.post([this] { ranAtMs.push_back(ms()); });
  runner->drain();
  EXPECT_EQ(ranAtMs, std::vector<int>{0}) << "no delay: straight through";
  runner->advance(40ms);
  clock->stand();
  runner->advance(500ms);
  EXPECT_EQ(ranAtMs.size(), 1u) << "its clock stands at 40 ms of the 100";
  clock->run();
  runner->advance(59ms);
  EXPECT_EQ(ranAtMs.size(), 1u);
  runner->advance(1ms);
  EXPECT_EQ(ranAtMs, (std::vector<int>{0, 600})) << "due once its clock has run 100 ms";
}

TEST_F(ClockedExecutorTest, ARepeatingTimerOnItKeepsItsClocksTime) {
  const platform::Timer timer = platform::Timer::repeating(executor, 100ms, [this] { ranAtMs.push_back(ms()); });
  runner->advance(250ms);
  clock->stand();
  runner->advance(1000ms);
  clock->run();
  runner->advance(100ms);
  EXPECT_EQ(ranAtMs, (std::vector<int>{100, 200, 1300})) << "one firing per 100 ms of its clock, none missed in a burst";
}

TEST_F(ClockedExecutorTest, RefusesAnEmptyTaskAtTheCall) {
  EXPECT_THROW(executor.post({}), std::invalid_argument);
  EXPECT_THROW(executor.postAfter(1s, {}), std::invalid_argument);
  EXPECT_TRUE(executor.isCurrent());
}

}  // namespace
