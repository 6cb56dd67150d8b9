/*
 * Checks the life of a screen: when its view is built, which appearance callbacks come in which
 * order, and who keeps views alive. LoggingScreen writes its callbacks into the fixture's log, and
 * the tests compare that log with an exact sequence. Some effects come within the call and others
 * only when the event loop turns, so the places where settle() stands, and where it is missing,
 * are part of what is tested. The last two tests use alerts, which are presented like other
 * screens but leave the presenter appeared.
 */
#include "platform/qt/Screen.h"

#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/qt/HostWindow.h"
#include "platform/qt/Layer.h"
#include "platform/qt/PlatformAlert.h"
#include "widget_support/WidgetTest.h"

namespace {

using ::testing::ElementsAre;
using widget_test::settle;
using Log = std::vector<std::string>;

// A screen that writes every callback into a shared log, named after it.
class LoggingScreen : public platform::Screen {
 public:
  LoggingScreen(std::string name, Log& log, QColor color = Qt::gray) : name_(std::move(name)), log_(log), color_(color) {}

 protected:
  // The view starts without a parent and is handed over with setView. The label is its child and
  // so is deleted with it.
  void loadView() override {
    auto* view = new QWidget;
    platform::Layer::of(*view).setBackgroundColor(color_);
    auto* label = new QLabel(QString::fromStdString(name_), view);
    label->setGeometry(20, 60, 200, 30);
    setView(view);
  }
  void viewDidLoad() override { write("didLoad"); }
  void viewWillAppear(bool) override { write("willAppear"); }
  void viewDidAppear(bool) override { write("didAppear"); }
  void viewWillDisappear(bool) override { write("willDisappear"); }
  void viewDidDisappear(bool) override { write("didDisappear"); }
  void viewWillLayoutSubviews() override { write("willLayout"); }
  void viewDidLayoutSubviews() override { write("didLayout"); }

 private:
  void write(const char* what) { log_.push_back(name_ + " " + what); }

  std::string name_;
  // A reference, so the log must outlive the screen's last callback.
  Log& log_;
  QColor color_;
};

// Keeps only the log lines about appearance.
Log appearance(const Log& log) {
  Log kept;
  for (const std::string& line : log) {
    // The pattern leaves out the first letter because its case differs: "willAppear" and
    // "willDisappear" both contain "ppear", while the load and layout lines do not.
    if (line.find("ppear") != std::string::npos) kept.push_back(line);
  }
  return kept;
}

class ScreenTest : public widget_test::WidgetTest {
 protected:
  // The screens write to the log until they leave the window.
  ~ScreenTest() override { window.setRootScreen(nullptr); }

  // Destroyed before the base class's window. That is why the destructor above empties the window
  // first: a root leaving later would write to a log that is gone.
  Log log;
};

TEST_F(ScreenTest, BuildsItsViewOnFirstUseAndLaysOutOnEveryResize) {
  auto screen = platform::makeScreen<LoggingScreen>("a", log);
  EXPECT_FALSE(screen->isViewLoaded());
  EXPECT_TRUE(log.empty());
  QWidget* view = screen->view();
  EXPECT_EQ(screen->view(), view);
  // Qt tells a hidden widget of its size once it is shown.
  view->setParent(&window);
  // The view is still hidden, so this size is reported with show() and gives one layout pair; the
  // resize to 200 gives the second.
  view->resize(100, 100);
  view->show();
  view->resize(200, 100);
  EXPECT_THAT(log, ElementsAre("a didLoad", "a willLayout", "a didLayout", "a willLayout", "a didLayout"));
  EXPECT_EQ(platform::Screen::holding(view), screen.get());
  // Two levels below the screen's view, so the lookup has to climb through ancestors that belong
  // to no screen themselves.
  auto* inner = new QWidget(new QWidget(view));
  EXPECT_EQ(platform::Screen::holding(inner), screen.get());
  EXPECT_EQ(platform::Screen::holding(&window), nullptr);
}

TEST_F(ScreenTest, TheWindowsRootAndItsChildrenAppearAndDisappearWithTheWindow) {
  auto root = platform::makeScreen<LoggingScreen>("root", log);
  auto child = platform::makeScreen<LoggingScreen>("child", log);
  root->addChild(child);
  window.setRootScreen(root);
  // The callbacks go out by phase, parent first: both "will" calls come before either "did" call.
  EXPECT_THAT(appearance(log), ElementsAre("root willAppear", "child willAppear", "root didAppear", "child didAppear"));
  EXPECT_EQ(root->view()->geometry(), QRect(0, 0, 390, 844));

  log.clear();
  window.hide();
  window.show();
  // Hiding delivers both phases at once, while showing delivers only the "will" phase until the
  // event loop has run.
  EXPECT_THAT(appearance(log), ElementsAre("root willDisappear", "child willDisappear", "root didDisappear",
                                           "child didDisappear", "root willAppear", "child willAppear"));
  settle();  // viewDidAppear once the window is on screen
  EXPECT_TRUE(root->isAppeared());
  EXPECT_TRUE(child->isAppeared());

  // A child added to an appeared parent appears once its view is placed; one removed disappears.
  log.clear();
  auto late = platform::makeScreen<LoggingScreen>("late", log);
  root->addChild(late);
  // The delay leaves the caller time to place the new child's view before it appears.
  EXPECT_TRUE(appearance(log).empty());
  settle();
  EXPECT_THAT(appearance(log), ElementsAre("late willAppear", "late didAppear"));
  log.clear();
  child->removeFromParent();
  // Removal is not delayed: both callbacks have come by the time the call returns.
  EXPECT_THAT(appearance(log), ElementsAre("child willDisappear", "child didDisappear"));
  EXPECT_THAT(root->children(), ElementsAre(late));
}

TEST_F(ScreenTest, PresentingCoversTheRootStackAndDismissingUncoversIt) {
  auto root = platform::makeScreen<LoggingScreen>("root", log, QColor("#203040"));
  auto child = platform::makeScreen<LoggingScreen>("child", log, QColor("#406080"));
  root->addChild(child);
  child->view()->setGeometry(0, 400, 390, 444);
  child->view()->setParent(root->view());
  window.setRootScreen(root);
  settle();
  log.clear();

  // A child presents through its outermost parent.
  auto review = platform::makeScreen<LoggingScreen>("review", log, QColor("#c08040"));
  bool presented = false;
  child->present(review, true, [&] { presented = true; });
  EXPECT_EQ(root->presentedScreen(), review.get());
  EXPECT_EQ(review->presentingScreen(), root.get());
  // The completion must not run inside present(), even though the presentation is already recorded
  // on both screens.
  EXPECT_FALSE(presented);
  settle();
  EXPECT_TRUE(presented);
  // In each phase the arriving screen is told before those it covers, and the covered root passes
  // the news on to its child.
  EXPECT_THAT(appearance(log), ElementsAre("review willAppear", "root willDisappear", "child willDisappear",
                                           "review didAppear", "root didDisappear", "child didDisappear"));
  EXPECT_EQ(review->view()->geometry(), QRect(0, 0, 390, 844));
  widget_test::saveScreenshot(window, "presented");

  // The presented screen follows its presenter's size.
  window.resize(390, 700);
  EXPECT_EQ(review->view()->geometry(), QRect(0, 0, 390, 700));
  window.resize(390, 844);

  // Presenting again stacks on top; dismissing from the root takes the whole stack.
  auto top = platform::makeScreen<LoggingScreen>("top", log);
  // Builds the stack root, review, top. The dismissal below is asked of child, which goes through
  // root and so takes both screens.
  review->present(top, false);
  settle();
  EXPECT_EQ(review->presentedScreen(), top.get());
  log.clear();
  bool dismissed = false;
  child->dismiss(true, [&] { dismissed = true; });
  EXPECT_EQ(root->presentedScreen(), nullptr);
  settle();
  EXPECT_TRUE(dismissed);
  // There is no line for "review": it disappeared when "top" covered it, so only the uppermost
  // screen has a disappearance left to report.
  EXPECT_THAT(appearance(log), ElementsAre("top willDisappear", "root willAppear", "child willAppear",
                                           "top didDisappear", "root didAppear", "child didAppear"));
  EXPECT_EQ(review->presentingScreen(), nullptr);
  EXPECT_EQ(review->presentedScreen(), nullptr);
  // A dismissed screen that is still held keeps its view, but detached from the window.
  EXPECT_EQ(top->viewIfLoaded()->parentWidget(), nullptr);
  EXPECT_FALSE(review->viewIfLoaded()->isVisible());
}

TEST_F(ScreenTest, APresentedScreenDismissesItselfAndGoesOnceNoOneHoldsIt) {
  auto root = platform::makeScreen<LoggingScreen>("root", log);
  window.setRootScreen(root);
  auto sheet = platform::makeScreen<LoggingScreen>("sheet", log);
  const std::weak_ptr<platform::Screen> weak = sheet;
  // Taken before the move below, after which sheet is empty.
  const QPointer<QWidget> sheetView = sheet->view();
  // Moving the pointer in leaves the presentation as the holder, so the screen can expire once it
  // is dismissed. The test itself keeps only weak pointers.
  root->present(std::move(sheet), false);
  settle();
  ASSERT_FALSE(weak.expired());
  // The locked pointer is a temporary that lives to the end of this statement, so the screen
  // cannot go while its own dismiss() runs.
  weak.lock()->dismiss(false);
  settle();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(sheetView.isNull());  // deleted with its screen, after the event loop came round
  EXPECT_TRUE(root->isAppeared());

  // Nothing to dismiss: the completion still comes, on the main queue.
  bool completed = false;
  root->dismiss(false, [&] { completed = true; });
  EXPECT_FALSE(completed);
  settle();
  EXPECT_TRUE(completed);
  // A null screen is refused at the call, not later on the queue.
  EXPECT_THROW(root->present(nullptr, false), std::logic_error);
}

TEST_F(ScreenTest, AScreenThatGoesFirstLeavesTheViewsOfItsChildrenAndPresentedScreenToThem) {
  auto parent = platform::makeScreen<LoggingScreen>("parent", log);
  auto child = platform::makeScreen<LoggingScreen>("child", log);
  auto sheet = platform::makeScreen<LoggingScreen>("sheet", log);
  window.setRootScreen(parent);
  parent->addChild(child);
  // Makes the child's view a Qt child of the parent's view. Qt deletes children with their parent,
  // so the departing screen has to detach this view first.
  child->view()->setParent(parent->view());
  parent->present(sheet, false);
  settle();
  const QPointer<QWidget> childView = child->view();
  const QPointer<QWidget> sheetView = sheet->view();
  window.setRootScreen(nullptr);
  // The window let go of the parent one line earlier, so this was the last reference the test
  // knows of; child and sheet are still held here.
  parent.reset();
  settle();
  ASSERT_FALSE(childView.isNull());
  ASSERT_FALSE(sheetView.isNull());
  EXPECT_EQ(childView->parentWidget(), nullptr);
  // Now the views have lost their screens too and must go with them, which shows that detaching
  // them above did not leak them.
  child.reset();
  sheet.reset();
  settle();
  EXPECT_TRUE(childView.isNull());
  EXPECT_TRUE(sheetView.isNull());
}

TEST_F(ScreenTest, APlatformAlertLeavesItsPresenterAppearedAndRunsTheTappedActionAfterClosing) {
  auto root = platform::makeScreen<LoggingScreen>("root", log, QColor("#2a5d3a"));
  window.setRootScreen(root);
  auto alert = platform::makeScreen<platform::PlatformAlert>("Time is up for this task.", "");
  std::vector<std::string> tapped;
  alert->addAction({"Confirm", platform::AlertAction::Style::standard, [&] {
                      // Records which came first: had the action run before the alert closed, root
                      // would still report a presented screen and the entry would read "still
                      // presented".
                      tapped.push_back(root->presentedScreen() ? "still presented" : "confirm");
                    }});
  root->present(alert, true);
  settle();
  log.clear();
  widget_test::saveScreenshot(window, "alert");
  QTest::mouseClick(alert->actionButton(0), Qt::LeftButton);
  // The action must not run twice, hence the single "confirm" expected below.
  QTest::mouseClick(alert->actionButton(0), Qt::LeftButton);  // a second tap while it goes
  EXPECT_TRUE(tapped.empty());
  settle();
  EXPECT_THAT(tapped, ElementsAre("confirm"));
  // The log was cleared with the alert already up, so this covers the closing: the root gets no
  // callback for it.
  EXPECT_TRUE(appearance(log).empty());
  EXPECT_TRUE(root->isAppeared());
}

TEST_F(ScreenTest, StackedAlertActionsAndSideBySidePairs) {
  auto root = platform::makeScreen<LoggingScreen>("root", log, QColor("#2a5d3a"));
  window.setRootScreen(root);
  auto pair = platform::makeScreen<platform::PlatformAlert>("Camera", "Allow the camera in the settings.");
  pair->addAction({"Cancel", platform::AlertAction::Style::cancel, {}});
  pair->addAction({"Settings", platform::AlertAction::Style::standard, {}});
  root->present(pair, false);
  settle();
  const QRect left = pair->actionButton(0)->geometry();
  const QRect right = pair->actionButton(1)->geometry();
  EXPECT_EQ(left.top(), right.top());
  // QRect::right() is the last column inside, so buttons that just touch pass: one over columns 0
  // to 99 has right() 99, and the next starts at 100.
  EXPECT_LT(left.right(), right.left());
  widget_test::saveScreenshot(window, "pair");
  pair->dismiss(false);
  // Lets the first alert finish closing before root presents the next one.
  settle();

  auto three = platform::makeScreen<platform::PlatformAlert>("Three", "");
  for (const char* title : {"One", "Two", "Delete"}) {
    // The std::string makes this a comparison of text; two char pointers would be compared by
    // address.
    three->addAction({title, title == std::string("Delete") ? platform::AlertAction::Style::destructive
                                                             : platform::AlertAction::Style::standard, {}});
  }
  root->present(three, false);
  settle();
  // Three actions no longer share a row: they stand one below the other, lined up at the left.
  EXPECT_LT(three->actionButton(0)->geometry().bottom(), three->actionButton(1)->geometry().top());
  EXPECT_EQ(three->actionButton(0)->geometry().left(), three->actionButton(2)->geometry().left());
  widget_test::saveScreenshot(window, "stacked");
}

}  // namespace
