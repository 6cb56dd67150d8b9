// The demo host's walk in the status bar, and the tap that starts the walk.
#include <memory>

#include <QPushButton>
#include <QVBoxLayout>

#include "WalkStrip.h"
#include "widget_support/WidgetTest.h"

namespace vantelle::demo {
namespace {

TEST(WalkShownTest, FillsWithTheWalkAndOffersItAgainAtItsEnd) {
  // A walk of 2.5 s out of 10.0 fills 0.25. At 9.99 s the text already rounds to 10.0, yet the
  // fraction is 0.999 and no new walk is offered, so the end is judged by the unrounded time. At
  // 14.0 s the fraction stays at 1. Without a known length it stays at 0 and the walk never counts
  // as ended.
  const struct {
    WalkProgress progress;
    double fraction;
    std::string text;
    bool walkAgain;
  } cases[] = {
      {{false, 0, 10.0}, 0, "The walk starts with the first take or record", false},
      {{true, 0, 10.0}, 0, "Walk: 0.0 of 10.0 s", false},
      {{true, 2.5, 10.0}, 0.25, "Walk: 2.5 of 10.0 s", false},
      {{true, 2.5, 10.0, true}, 0.25, "Walk: 2.5 of 10.0 s, standing still for the photo", false},
      {{true, 9.99, 10.0}, 0.999, "Walk: 10.0 of 10.0 s", false},
      {{true, 10.0, 10.0}, 1, "Walk ended", true},
      {{true, 14.0, 10.0}, 1, "Walk ended", true},
      {{true, 3.0, std::nullopt}, 0, "Walk: 3.0 s", false},  // a bare video file: no length known
  };
  for (const auto& c : cases) {
    const WalkShown shown = walkShown(c.progress);
    EXPECT_NEAR(shown.fraction, c.fraction, 1e-9) << c.text;
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.walkAgain, c.walkAgain) << c.text;
  }
}

// A capture screen with its shutter ("take") and another button, under the strip.
class CaptureScreen final : public platform::Screen {
 public:
  // Both pointers are null until viewDidLoad has run; the widgets belong to the view.
  QPushButton* take = nullptr;
  QPushButton* other = nullptr;

 protected:
  void viewDidLoad() override {
    view()->setStyleSheet(QStringLiteral("background: #345;"));
    auto* layout = new QVBoxLayout(view());
    // The wide margins keep the buttons away from the window's top edge, where the strip lies.
    layout->setContentsMargins(20, 100, 20, 100);
    other = new QPushButton(QStringLiteral("Other"), view());
    layout->addWidget(other);
    layout->addStretch();
    take = new QPushButton(QStringLiteral("Take"), view());
    take->setObjectName(QStringLiteral("take"));
    layout->addWidget(take);
  }
};

class WalkStripTest : public widget_test::WidgetTest {
 protected:
  // Settling first gives the screen its buttons and their layout, which the tests need to find
  // where to click.
  WalkStripTest() {
    window.setRootScreen(screen);
    widget_test::settle();
  }

  // Clicks and drags take window coordinates, so the widget must lie inside the window.
  QPoint centre(const QWidget& widget) { return widget.mapTo(&window, widget.rect().center()); }

  std::shared_ptr<CaptureScreen> screen = platform::makeScreen<CaptureScreen>();
  // Empty stands for no capture. The strip asks for this value at each refresh, so a test changes
  // it and then refreshes.
  std::optional<WalkProgress> progress;
  int walkedAgain = 0;
  int takes = 0;
  // Goes before the members it asks (its timer refreshes it while the window's teardown lets events run).
  std::unique_ptr<WalkStrip> strip;
};

TEST_F(WalkStripTest, ShowsTheWalkInTheStatusBarOverTheCaptureAndWalksItAgain) {
  strip = std::make_unique<WalkStrip>(window, [this] { return progress; }, [this] { ++walkedAgain; });
  // Refreshing by hand spares the test from waiting for the strip's timer.
  strip->refresh();
  EXPECT_FALSE(strip->isVisible()) << "no capture, no walk";
  auto* again = strip->findChild<QPushButton*>(QStringLiteral("walk again"));
  ASSERT_NE(again, nullptr);
  const struct {
    const char* name;
    WalkProgress progress;
  } states[] = {{"waiting", {false, 0, 10.0}},
                {"walking", {true, 4.2, 10.0}},
                {"standing", {true, 4.2, 10.0, true}},
                {"ended", {true, 10.2, 10.0}}};
  for (const auto& state : states) {
    progress = state.progress;
    strip->refresh();
    EXPECT_TRUE(strip->isVisible()) << state.name;
    EXPECT_EQ(strip->geometry(), QRect(0, 0, window.width(), window.safeAreaInsets().top())) << state.name;
    // Only the last state, 10.2 s of 10.0, has reached the end; at 4.2 s the button stays hidden.
    EXPECT_EQ(again->isVisible(), progress->seconds >= 10.0) << state.name;
    widget_test::saveScreenshot(window, std::string("strip_") + state.name);
  }
  EXPECT_EQ(window.childAt(centre(*screen->take)), screen->take) << "the capture's controls stay free";
  // This click relies on the loop having left the strip in its ended state, the only one that
  // shows the button.
  widget_test::click(window, centre(*again));
  EXPECT_EQ(walkedAgain, 1);
  // With the capture gone the strip hides, even though the walk had ended and offered another.
  progress.reset();
  strip->refresh();
  EXPECT_FALSE(strip->isVisible());
}

TEST_F(WalkStripTest, ATakeIsATapThatReachesAnEnabledTakeButton) {
  const TakeWatcher watcher([this](QAbstractButton& button) {
    EXPECT_EQ(&button, screen->take);
    ++takes;
  });
  widget_test::click(window, centre(*screen->other));
  EXPECT_EQ(takes, 0) << "another button";
  screen->take->setEnabled(false);
  widget_test::click(window, centre(*screen->take));
  EXPECT_EQ(takes, 0) << "a disabled shutter takes nothing";
  screen->take->setEnabled(true);
  // The press lands on the shutter and the release on the other button, so neither is clicked.
  widget_test::drag(window, centre(*screen->take), centre(*screen->other));
  EXPECT_EQ(takes, 0) << "pressed, then let go elsewhere";
  widget_test::click(window, centre(*screen->take));
  widget_test::click(window, centre(*screen->take));
  // Every completed tap is reported, not just the first.
  EXPECT_EQ(takes, 2);
}

}  // namespace
}  // namespace vantelle::demo
