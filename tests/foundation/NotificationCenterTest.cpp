#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

using nlohmann::json;

TEST(NotificationCenter, DeliversByNameAndSender) {
  const int a = 0;
  const int b = 0;
  struct Case {
    const char* what;
    const void* observed;  // sender the observer listens to
    std::string posted;    // name posted
    const void* sender;    // sender posted
    bool delivered;
  };
  const Case cases[] = {
      {"any sender, posted by a", nullptr, "FCountdownNotification", &a, true},
      {"any sender, posted by nobody", nullptr, "FCountdownNotification", nullptr, true},
      {"sender a, posted by a", &a, "FCountdownNotification", &a, true},
      {"sender a, posted by b", &a, "FCountdownNotification", &b, false},
      {"sender a, posted by nobody", &a, "FCountdownNotification", nullptr, false},
      {"other name", nullptr, "N2FNotification", nullptr, false},
      {"names are case-sensitive", nullptr, "fcountdownnotification", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NotificationCenter center;
    std::vector<Notification> heard;
    center.addObserver("FCountdownNotification", c.observed, [&](const Notification& n) { heard.push_back(n); });
    const json info = {{"countdownTime", 30}};
    center.post({c.posted, c.sender, info});
    ASSERT_EQ(heard.size(), c.delivered ? 1u : 0u);
    if (c.delivered) {
      EXPECT_EQ(heard[0].sender, c.sender);
      EXPECT_EQ(heard[0].userInfo, info);
    }
  }
}

TEST(NotificationCenter, DeliversInRegistrationOrderOnThePostingThread) {
  NotificationCenter center;
  std::vector<std::pair<int, std::thread::id>> calls;
  for (int i = 0; i < 3; ++i) {
    center.addObserver("imageProcessProgress", nullptr,
                       [&calls, i](const Notification&) { calls.emplace_back(i, std::this_thread::get_id()); });
  }
  std::thread::id poster;
  std::thread thread([&] {
    poster = std::this_thread::get_id();
    center.post({"imageProcessProgress", nullptr, {{"current", 1}, {"total", 3}}});
  });
  thread.join();
  ASSERT_EQ(calls.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].first, i);
    EXPECT_EQ(calls[i].second, poster);
  }
}

TEST(NotificationCenter, ObserverRemovesItselfAndOthersDuringDelivery) {
  NotificationCenter center;
  std::vector<std::string> calls;
  ObserverToken first, second, fourth;
  auto record = [&](std::string name) { return [&calls, name](const Notification&) { calls.push_back(name); }; };
  first = center.addObserver("N2FNotification", nullptr, record("first"));
  second = center.addObserver("N2FNotification", nullptr, [&](const Notification&) {
    calls.push_back("second");
    center.removeObserver(second);  // itself
    center.removeObserver(fourth);  // one not yet called in this delivery
    center.removeObserver(first);   // one already called
  });
  center.addObserver("N2FNotification", nullptr, record("third"));
  fourth = center.addObserver("N2FNotification", nullptr, record("fourth"));

  center.post({"N2FNotification", nullptr, {{"key", "timeoutExit"}}});
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));

  calls.clear();
  center.post({"N2FNotification", nullptr, {{"key", "timeoutExit"}}});
  EXPECT_EQ(calls, (std::vector<std::string>{"third"}));
}

TEST(NotificationCenter, HandlersMayPostAndAddObserversDuringDelivery) {
  NotificationCenter center;
  std::vector<std::string> calls;
  bool added = false;
  center.addObserver("outer", nullptr, [&](const Notification&) {
    calls.push_back("outer");
    if (!added) {
      added = true;
      center.addObserver("outer", nullptr, [&](const Notification&) { calls.push_back("late"); });
    }
    center.post({"inner", nullptr, nullptr});
  });
  center.addObserver("inner", nullptr, [&](const Notification&) { calls.push_back("inner"); });

  center.post({"outer", nullptr, nullptr});
  EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}));  // the late observer waits for the next post

  calls.clear();
  center.post({"outer", nullptr, nullptr});
  EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner", "late"}));
}

TEST(NotificationCenter, EmptyHandlersAndUnknownTokensChangeNothing) {
  NotificationCenter center;
  int calls = 0;
  const auto token = center.addObserver("FlowStitchSubmitNotification", nullptr, [&](const Notification&) { ++calls; });
  EXPECT_FALSE(center.addObserver("FlowStitchSubmitNotification", nullptr, {}));
  center.removeObserver(ObserverToken{});
  center.removeObserver(ObserverToken{token.id + 100});
  center.post({"FlowStitchSubmitNotification", nullptr, nullptr});
  EXPECT_EQ(calls, 1);

  center.removeObserver(token);
  center.removeObserver(token);
  center.post({"FlowStitchSubmitNotification", nullptr, nullptr});
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, PostsAddsAndRemovalsFromManyThreads) {
  NotificationCenter center;
  std::atomic<int> steady{0};
  center.addObserver("tick", nullptr, [&](const Notification&) { steady.fetch_add(1); });

  constexpr int kPosters = 4;
  constexpr int kPosts = 2000;
  std::atomic<bool> posting{true};
  std::vector<std::thread> churners;
  for (int t = 0; t < 2; ++t) {
    churners.emplace_back([&] {
      while (posting.load()) {
        const auto token = center.addObserver("tick", nullptr, [](const Notification&) {});
        center.removeObserver(token);
      }
    });
  }
  std::vector<std::thread> posters;
  for (int t = 0; t < kPosters; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < kPosts; ++i) center.post({"tick", nullptr, {{"i", i}}});
    });
  }
  for (auto& t : posters) t.join();
  posting.store(false);
  for (auto& t : churners) t.join();
  EXPECT_EQ(steady.load(), kPosters * kPosts);
}

}  // namespace
}  // namespace platform
