#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QPoint>

#include "platform/dispatch/QueueProvider.h"
#include "support/Eventually.h"
#include "views/ViewsTest.h"

namespace review_test {

// The views fixture with every global queue on the main queue too, so that settling also runs the
// file work the review starts.
class ReviewTest : public views_test::ViewsTest {
 protected:
  // Runs Qt's event loop and the main queue in real time until `done` or `timeout` (by default only
  // against a hang); whether done.
  bool waitFor(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(test_support::kHangCeiling));

  // A user's click at `point` of `widget`.
  void clickAt(QWidget& widget, QPoint point);
  void clickCentre(QWidget& widget);

  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(mainQueue)};
};

}  // namespace review_test
