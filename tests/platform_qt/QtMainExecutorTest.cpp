/*
 * Drives the Qt main executor with a live event loop and checks when, where and whether posted
 * tasks run. The fixture installs one executor as the main executor, so a task can be posted
 * through it directly or through platform::mainExecutor(). Nothing runs at the post itself: the
 * tests post, then pump events with runUntil or processEvents, and only then look at what the
 * tasks recorded. The last test turns to windows and checks the application notifications that
 * follow their showing and hiding.
 */
#include "platform/qt/QtMainExecutor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dispatch/MainExecutor.h"
#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/Eventually.h"

namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Runs the application's event loop until `done` or a generous time-out.
bool runUntil(const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::milliseconds(test_support::kHangCeiling)) {
  // The condition is tested before the clock, so one that already holds returns true without
  // handling an event. The 5 ms cap on a pass brings control back to both tests even when events
  // keep arriving.
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class QtMainExecutorTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::QtMainExecutor> executor = std::make_shared<platform::QtMainExecutor>();
  // Declared after executor because members are built in this order and destroyed in reverse: the
  // scope ends while the fixture still holds the executor.
  platform::ScopedMainExecutor scope{executor};
};

TEST_F(QtMainExecutorTest, RunsTasksInOrderOfDueTimeNeverInline) {
  using Steady = std::chrono::steady_clock;
  std::vector<std::string> ran;
  // When each task falls due lies between the clock's readings around its post (a negative delay is
  // none): a task due for sure before another runs before it, however long the posts took.
  struct Posted {
    std::string name;
    Steady::time_point earliest, latest;
  };
  std::vector<Posted> posted;
  const auto post = [&](std::string name, std::chrono::milliseconds delay, std::function<void()> task) {
    const auto before = Steady::now();
    executor->postAfter(delay, std::move(task));
    const auto after = Steady::now();
    // A delay of -5 ms counts as 0 here; otherwise the window for that task would begin before its
    // post.
    const auto wait = std::max(delay, 0ms);
    posted.push_back({std::move(name), before + wait, after + wait});
  };
  post("late", 60ms, [&] { ran.push_back("late"); });
  post("soon", 20ms, [&] { ran.push_back("soon"); });
  post("first", 0ms, [&] {
    ran.push_back("first");
    // Posted from a task: after the ones already due, never inside this one.
    post("nested", 0ms, [&] { ran.push_back("nested"); });
    ran.push_back("first done");
  });
  post("second", 0ms, [&] { ran.push_back("second"); });
  post("negative delay", -5ms, [&] { ran.push_back("negative delay"); });
  EXPECT_TRUE(ran.empty());
  // Six tasks give seven entries, since "first" writes one before and one after its nested post.
  ASSERT_TRUE(runUntil([&] { return ran.size() == 7; }));
  const auto at = [&](const std::string& name) { return std::find(ran.begin(), ran.end(), name) - ran.begin(); };
  // Had the nested post run its task inside the call, "nested" would stand between these two
  // entries.
  EXPECT_EQ(at("first done"), at("first") + 1) << "never inline";
  for (const Posted& first : posted) {
    for (const Posted& second : posted) {
      // Tasks whose windows overlap are not compared. If "late" is posted at 0 ms and "soon" is
      // back by 1 ms, "soon" falls due by 21 ms and "late" no sooner than 60 ms, so their order is
      // checked.
      if (first.latest < second.earliest) EXPECT_LT(at(first.name), at(second.name)) << first.name << ", " << second.name;
    }
  }
  // Unless the posts or the first pass took longer than 20 ms, that makes the order first, first
  // done, second, negative delay, nested, soon, late.
}

TEST_F(QtMainExecutorTest, NeverRunsATaskBeforeItsDelay) {
  const auto start = std::chrono::steady_clock::now();
  // Zero stands for "has not run yet", which is what the loop below waits on.
  std::chrono::steady_clock::duration waited{};
  executor->postAfter(40ms, [&] { waited = std::chrono::steady_clock::now() - start; });
  ASSERT_TRUE(runUntil([&] { return waited != std::chrono::steady_clock::duration{}; }));
  EXPECT_GE(waited, 40ms);
  EXPECT_LT(waited, 40s) << "the delay read in the wrong unit";
}

TEST_F(QtMainExecutorTest, TasksPostedFromOtherThreadsRunOnTheApplicationThread) {
  // The flags start at the opposite of what is expected, so a store that never happens fails the
  // test.
  std::atomic<int> ran{0};
  std::atomic<bool> currentInTask{false};
  std::atomic<bool> currentOnWorker{true};
  std::atomic<bool> mainOnWorker{true};
  EXPECT_TRUE(executor->isCurrent());
  EXPECT_TRUE(platform::isMainThread());
  std::thread worker([&] {
    currentOnWorker = executor->isCurrent();
    mainOnWorker = platform::isMainThread();
    for (int i = 0; i < 100; ++i) {
      platform::mainExecutor()->post([&] {
        currentInTask = executor->isCurrent() && QThread::currentThread() == qApp->thread();
        ++ran;
      });
    }
    executor->postAfter(10ms, [&] { ++ran; });
  });
  worker.join();
  // The 100 posts and the delayed one make 101. Waiting for the full count also keeps the captured
  // locals alive until the last task has used them.
  ASSERT_TRUE(runUntil([&] { return ran == 101; }));
  EXPECT_TRUE(currentInTask);
  EXPECT_FALSE(currentOnWorker);
  EXPECT_FALSE(mainOnWorker);
}

TEST_F(QtMainExecutorTest, RefusesAnEmptyTaskAtTheCall) {
  EXPECT_THROW(executor->post({}), std::invalid_argument);
  EXPECT_THROW(executor->postAfter(1ms, {}), std::invalid_argument);
}

TEST_F(QtMainExecutorTest, PendingTasksGoWithTheExecutor) {
  bool ran = false;
  auto other = std::make_shared<platform::QtMainExecutor>();
  other->post([&] { ran = true; });
  // This drops the sole reference, with the task still pending. Both calls below give a leftover
  // event its chance to run.
  other.reset();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(ran);
}

// Hiding every host window sends the application to the background; showing one brings it back.
TEST_F(QtMainExecutorTest, PostsTheApplicationNotificationsAsTheHostWindowsHideAndShow) {
  std::vector<std::string> heard;
  auto& center = platform::NotificationCenter::shared();
  const auto record = [&](const platform::Notification& note) { heard.push_back(note.name); };
  const auto background = center.addObserver(platform::kApplicationDidEnterBackgroundNotification, nullptr, record);
  const auto foreground = center.addObserver(platform::kApplicationWillEnterForegroundNotification, nullptr, record);

  QWidget first;
  QWidget second;
  QWidget popup(nullptr, Qt::Popup);
  first.show();
  second.show();
  first.hide();  // one window still shows
  EXPECT_TRUE(heard.empty());
  second.hide();
  // No events are pumped before this check, so the notification has to arrive within hide()
  // itself.
  EXPECT_THAT(heard, ElementsAre(platform::kApplicationDidEnterBackgroundNotification));
  popup.show();  // a popup is no host window
  popup.hide();
  second.show();
  EXPECT_THAT(heard, ElementsAre(platform::kApplicationDidEnterBackgroundNotification,
                                 platform::kApplicationWillEnterForegroundNotification));
  // Minimising counts as hiding. The third entry is a second move to the background.
  second.showMinimized();
  QCoreApplication::processEvents();
  EXPECT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard.back(), platform::kApplicationDidEnterBackgroundNotification);
  second.hide();
  // The centre is shared by the whole process, and record refers to the local list, so the
  // observers must go before the test returns.
  center.removeObserver(background);
  center.removeObserver(foreground);
}

}  // namespace
