#include "platform/dispatch/WorkItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "platform/dispatch/ManualExecutor.h"

namespace {

using namespace std::chrono_literals;
using platform::ManualExecutor;
using platform::WorkItem;

// When, relative to the item's due time, a copy of the item is cancelled.
enum class Cancel { never, beforeDue, afterRun, fromItsOwnTask };

struct CancelCase {
  const char* title;  // what the case shows
  Cancel cancel;      // when it is cancelled
  int posts;          // how many copies are posted, each due at 10 ms
  int runs;           // expected runs
  bool cancelled;     // expected isCancelled() at the end
};

const CancelCase kCancelCases[] = {
    {"an item runs when due", Cancel::never, 1, 1, false},
    {"a cancelled item never runs", Cancel::beforeDue, 1, 0, true},
    {"cancelling after the run changes nothing but the flag", Cancel::afterRun, 1, 1, true},
    {"cancelling from its own task does not stop that run", Cancel::fromItsOwnTask, 1, 1, true},
    {"an item posted twice runs once", Cancel::never, 2, 1, false},
};

TEST(WorkItemCancel, RunsOnlyWhileNotCancelled) {
  for (const CancelCase& c : kCancelCases) {
    SCOPED_TRACE(c.title);
    ManualExecutor executor;
    int runs = 0;
    std::unique_ptr<WorkItem> self;
    WorkItem item([&] {
      ++runs;
      if (c.cancel == Cancel::fromItsOwnTask) self->cancel();
    });
    self = std::make_unique<WorkItem>(item);  // a copy shares the item
    for (int i = 0; i < c.posts; ++i) executor.postAfter(10ms, item);
    executor.advance(5ms);
    if (c.cancel == Cancel::beforeDue) self->cancel();
    executor.advance(5ms);
    if (c.cancel == Cancel::afterRun) item.cancel();
    executor.advance(1s);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(item.isCancelled(), c.cancelled);
  }
}

TEST(WorkItemCancel, CancellingReleasesTheTasksCapturesAtOnce) {
  auto owner = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owner;
  WorkItem item([owner] { ++*owner; });
  owner.reset();
  EXPECT_FALSE(watch.expired());
  item.cancel();
  EXPECT_TRUE(watch.expired());
}

TEST(WorkItemCancel, RefusesAnEmptyTask) { EXPECT_THROW(WorkItem(nullptr), std::invalid_argument); }

}  // namespace
