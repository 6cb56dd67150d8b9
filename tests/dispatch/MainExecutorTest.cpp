#include "platform/dispatch/MainExecutor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "Await.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/SerialQueue.h"

namespace {

TEST(MainExecutor, WithoutOneThereIsNoMainThreadAndPostingFailsLoudly) {
  EXPECT_FALSE(platform::isMainThread());
  EXPECT_THROW(platform::mainExecutor(), std::logic_error);
}

TEST(MainExecutor, AManualExecutorMakesTheTestThreadTheMainThread) {
  auto main = std::make_shared<platform::ManualExecutor>();
  const platform::ScopedMainExecutor scope(main);
  EXPECT_TRUE(platform::isMainThread());
  bool mainOnOtherThread = true;
  std::thread([&] {
    mainOnOtherThread = platform::isMainThread();
    platform::mainExecutor()->post([] {});
  }).join();
  EXPECT_FALSE(mainOnOtherThread);
  EXPECT_EQ(main->drain(), 1u);
}

TEST(MainExecutor, ScopesNestAndRestoreThePreviousExecutor) {
  auto outer = std::make_shared<platform::ManualExecutor>();
  auto inner = std::make_shared<platform::ManualExecutor>();
  {
    const platform::ScopedMainExecutor outerScope(outer);
    {
      const platform::ScopedMainExecutor innerScope(inner);
      EXPECT_EQ(platform::mainExecutor(), inner);
    }
    EXPECT_EQ(platform::mainExecutor(), outer);
  }
  EXPECT_THROW(platform::mainExecutor(), std::logic_error);
}

TEST(MainExecutor, AHeadlessHostCanUseASerialQueueAsTheMainThread) {
  dispatch_test::EventCounter done;
  bool mainInsideTask = false;
  auto main = std::make_shared<platform::SerialQueue>("main");
  const platform::ScopedMainExecutor scope(main);
  EXPECT_FALSE(platform::isMainThread());
  platform::mainExecutor()->post([&] {
    mainInsideTask = platform::isMainThread();
    done.raise();
  });
  ASSERT_TRUE(done.awaitCount(1));
  EXPECT_TRUE(mainInsideTask);
}

}  // namespace
