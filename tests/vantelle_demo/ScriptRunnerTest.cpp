// The demo's script runner on a small window, in virtual time.
#include <tuple>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DemoScript.h"
#include "ScriptRunner.h"
#include "StitchModules/Views/TakeInstructions.h"
#include "foundation/TempFolder.h"
#include "widget_support/WidgetTest.h"

namespace vantelle::demo {
namespace {

// A screen with a "Go" button (it logs "went"), a covered button "under" and a switch-like slider.
class Panel final : public platform::Screen {
 public:
  std::vector<std::string>* log = nullptr;
  QPushButton* under = nullptr;

 protected:
  void viewDidLoad() override {
    auto* layout = new QVBoxLayout(view());
    auto* go = new QPushButton(QStringLiteral("Go"), view());
    QObject::connect(go, &QPushButton::clicked, view(), [this] { log->push_back("went"); });
    layout->addWidget(go);
    under = new QPushButton(QStringLiteral("Under"), view());
    under->setObjectName(QStringLiteral("under"));
    layout->addWidget(under);
    auto* cover = new QLabel(view());  // lies over "under", as an overlay does
    cover->setAutoFillBackground(true);
    layout->addStretch();
    cover_ = cover;
  }
  void viewDidLayoutSubviews() override {
    cover_->setGeometry(under->geometry());
    cover_->raise();
  }

 private:
  QLabel* cover_ = nullptr;
};

class ScriptRunnerTest : public widget_test::WidgetTest {
 protected:
  ScriptRunnerTest() {
    panel->log = &events;
    window.setRootScreen(panel);
    widget_test::settle();
  }

  // Runs `script` until the runner reports, moving virtual time in polls of 50 ms while the replay
  // plays `playRate` as fast (a busy machine slows it; 0: it stands); its status, -1 for none.
  int run(const std::string& script, int polls = 400, double playRate = 1) {
    auto steps = std::get<std::vector<ScriptStep>>(parseScript(script));
    int status = -1;
    const auto start = mainQueue->clock().now();
    auto runner = ScriptRunner::make(std::move(steps), window, temp / "screens",
                                     ScriptHost{[this] { return events; }, [this] { return walked; },
                                                [this] { return played; }, [this] { return ended; }},
                                     [&](int code) {
                                       status = code;
                                       took = std::chrono::duration<double>(mainQueue->clock().now() - start).count();
                                     });
    runner->start();
    for (int i = 0; i < polls && status == -1; ++i) {
      mainQueue->advance(std::chrono::milliseconds(50));
      played += 0.05 * playRate;
      if (walking) walked += 0.05 * playRate;
      widget_test::settle();
    }
    return status;
  }

  std::vector<std::string> events;
  bool ended = false;
  double played = 0;  // the replay's play time
  double walked = 0;  // the walk's recording time
  bool walking = true;  // the walk runs with play time
  double took = -1;   // seconds on the main queue's clock until the runner reported
  std::shared_ptr<Panel> panel = platform::makeScreen<Panel>();
  platform::test::TempFolder temp;
};

TEST_F(ScriptRunnerTest, TapsByVisibleTextWaitsForEventsAndEndsWithScreenshots) {
  events.push_back("other");
  EXPECT_EQ(run("tap go  # visible text, case ignored\nwait event went 2\n"), -1) << "no end yet";
  EXPECT_EQ(events, (std::vector<std::string>{"other", "went"}));
  ended = true;
  EXPECT_EQ(run("wait event went 1\n"), 0);
  for (const char* shot : {"1-tap_go.png", "2-wait_event_went_2.png", "2-end.png"}) {
    EXPECT_TRUE(std::filesystem::exists(temp / "screens" / shot)) << shot;
  }
}

TEST_F(ScriptRunnerTest, ATimeOutOrAnEarlyEndStopsTheRunWithItsStatus) {
  EXPECT_EQ(findControl(window, "under"), nullptr) << "a covered control cannot be tapped";
  EXPECT_NE(findControl(window, "Go"), nullptr);
  EXPECT_EQ(run("wait control under 2\n"), 4);
  EXPECT_TRUE(std::filesystem::exists(temp / "screens" / "1-timeout.png"));
  EXPECT_EQ(run("wait event went 1\n"), 4) << "an event that never comes";
  EXPECT_EQ(run("wait end 1\n"), 4) << "no end after the last step";
  ended = true;
  EXPECT_EQ(run("tap Go\n"), 1) << "the capture ended before the step";
  EXPECT_TRUE(events.empty());
}

// A step as long as a line may be still names its screenshot with a short, safe file name.
TEST_F(ScriptRunnerTest, AVeryLongStepGetsAShortScreenshotName) {
  const std::string event(300, 'e');
  events.push_back(event);
  ended = true;
  EXPECT_EQ(run("wait event " + event + " 1\n"), 0);
  const auto shot = temp / "screens" / (screenshotName(1, "wait event " + event + " 1") + ".png");
  EXPECT_TRUE(std::filesystem::exists(shot)) << shot;
}

// The shooting instructions over the screen are read to their end and closed, so that a tap reaches
// the control under them; without instructions on show the step passes at once.
TEST_F(ScriptRunnerTest, ClosingTheGuideReadsItToItsEndAndThenTapsReachTheScreen) {
  TakeInstructions guide;
  guide.initView(*panel->view(), "classic", true, "");  // asked for on every start
  mainQueue->advance(std::chrono::milliseconds(300));
  widget_test::settle();
  ASSERT_FALSE(guide.scrollView()->isHidden());
  EXPECT_EQ(findControl(window, "Go"), nullptr) << "covered by the guide";
  EXPECT_EQ(run("close guide\ntap go\n"), -1);
  EXPECT_TRUE(guide.scrollView()->isHidden());
  EXPECT_TRUE(guide.isAllowClose()) << "read to its last page";
  EXPECT_EQ(events, std::vector<std::string>{"went"});
  EXPECT_EQ(run("close guide\ntap go\n"), -1);
  EXPECT_EQ(events, (std::vector<std::string>{"went", "went"}));
}

TEST(DemoScriptTest, ScreenshotNamesAreShortAndSafe) {
  for (const auto& [number, text, name] : std::vector<std::tuple<std::size_t, std::string, std::string>>{
           {1, "tap go", "1-tap_go"},
           {12, "wait replay 1.5 30", "12-wait_replay_1.5_30"},
           {3, "tap \"../../etc/passwd\"", "3-tap__.._.._etc_passwd_"},
           {4, "tap \"Annuler l\u2019image\"", "4-tap__Annuler_l___image_"},
           {5, "wait event " + std::string(300, 'e') + " 1", "5-wait_event_" + std::string(29, 'e')}}) {
    EXPECT_EQ(screenshotName(number, text), name) << text;
  }
}

// A step's time-out counts the replay's play time: a busy machine slows the replay and with it the
// time-out, however long that takes; only a replay that stands still stops the run at the hang
// ceiling.
TEST_F(ScriptRunnerTest, TimeOutsCountPlayTimeWithARealTimeCeilingAgainstAHang) {
  const struct {
    const char* what;
    double playRate;
    double timesOutAfter;  // seconds on the main queue's clock
  } cases[] = {
      {"a replay at its own pace", 1, 2},
      {"a replay slowed to a third by a busy machine", 1.0 / 3, 6},
      {"a replay crawling at a twentieth, beyond the hang ceiling", 1.0 / 20, 40},
      {"a replay standing still", 0, 2 * kHangCeilingFactor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The final wait counts from the last step's screenshot, two polls after the step began.
    for (const auto& [script, later] : {std::pair{"wait event went 2\n", 0.0}, std::pair{"wait end 2\n", 0.1},
                                        std::pair{"tap go\nwait end 2\n", 0.2}}) {
      SCOPED_TRACE(script);
      events.clear();
      EXPECT_EQ(run(script, 1000, c.playRate), 4);
      EXPECT_NEAR(took, c.timesOutAfter + later, 0.11);  // two polls
    }
  }
  // A replay wait waits for the walk's time, a play wait for the camera's, the walk under way or not.
  events.clear();
  walked = 0;
  walking = false;
  EXPECT_EQ(run("wait play 1 30\ntap go\n", 24), -1);
  EXPECT_EQ(events, std::vector<std::string>{"went"});
  EXPECT_EQ(run("wait replay 0.5 30\ntap go\n", 40), -1);
  EXPECT_EQ(events, std::vector<std::string>{"went"}) << "no walk yet";
  walking = true;
  EXPECT_EQ(run("wait replay 1.5 30\ntap go\n", 28), -1);
  EXPECT_EQ(events, std::vector<std::string>{"went"}) << "1.4 s of the walk";
  EXPECT_EQ(run("wait replay 1.5 30\ntap go\n", 4), -1);
  EXPECT_EQ(events, (std::vector<std::string>{"went", "went"}));
}

TEST(DemoScriptTest, ReadsEachStepAndNamesTheFirstBadLine) {
  const auto parsed = parseScript(
      "# a comment\n\ntap take\ntap \"Photo series\" 5\nslide \"stop switch\" 1\nwait control submit 10\n"
      "wait event takeSinglePhotoCallback 5 60  # five photos\nwait replay 3.5 20\nwait end 90\nwait play 1 5\n"
      "close guide\n");
  ASSERT_TRUE(std::holds_alternative<std::vector<ScriptStep>>(parsed)) << std::get<std::string>(parsed);
  const auto& steps = std::get<std::vector<ScriptStep>>(parsed);
  using Kind = ScriptStep::Kind;
  ASSERT_EQ(steps.size(), 9u);
  EXPECT_EQ(steps[0].kind, Kind::tap);
  EXPECT_EQ(steps[0].line, 3);
  EXPECT_EQ(steps[1].target, "Photo series");
  EXPECT_EQ(steps[1].seconds, 5);
  EXPECT_EQ(steps[1].text, "tap \"Photo series\" 5");
  EXPECT_EQ(steps[2].kind, Kind::slide);
  EXPECT_EQ(steps[2].fraction, 1);
  EXPECT_EQ(steps[3].kind, Kind::waitControl);
  EXPECT_EQ(steps[4].kind, Kind::waitEvent);
  EXPECT_EQ(steps[4].count, 5);
  EXPECT_EQ(steps[4].seconds, 60);
  EXPECT_EQ(steps[5].kind, Kind::waitReplay);
  EXPECT_EQ(steps[5].fraction, 3.5);
  EXPECT_EQ(steps[6].kind, Kind::waitEnd);
  EXPECT_EQ(steps[6].seconds, 90);
  EXPECT_EQ(steps[7].kind, Kind::waitPlay);
  EXPECT_EQ(steps[7].fraction, 1);
  EXPECT_EQ(steps[8].kind, Kind::closeGuide);

  for (const auto& [script, line] : std::vector<std::pair<std::string, std::string>>{
           {"tap take\npress take\n", "line 2:"}, {"tap\n", "line 1:"}, {"tap \"open\n", "line 1: unclosed"},
           {"slide s 1.5\n", "line 1: slide"}, {"wait control c\n", "line 1:"}, {"wait event e 0 5\n", "line 1:"},
           {"wait replay -1 5\n", "line 1:"}, {"wait play x 5\n", "line 1: wait play"}, {"wait end -3\n", "line 1:"}, {"tap go x\n", "line 1:"},
           {"close\n", "line 1:"}, {"close guide now\n", "line 1:"}}) {
    const auto refused = parseScript(script);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused)) << script;
    EXPECT_EQ(std::get<std::string>(refused).rfind(line, 0), 0u) << std::get<std::string>(refused);
  }
}

}  // namespace
}  // namespace vantelle::demo
