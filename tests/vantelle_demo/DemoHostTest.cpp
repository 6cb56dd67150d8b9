// The demo host's start page and the life of its captures, in virtual time: a stand-in for the
// framework's entry screen where the host's side is what counts, the real one where the camera is
// refused, and a stand-in for the simulator that makes the sample shelf.
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "DemoHost.h"
#include "StitchModules/Views/InstructionsModel.h"
#include "StitchModules/Views/TakeInstructions.h"
#include "Utils/NotificationNames.h"
#include "View/CustomAlertHelper.h"
#include "cameras/Recordings.h"
#include "foundation/TempFolder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/qt/Button.h"
#include "support/Eventually.h"
#include "widget_support/WidgetTest.h"

namespace vantelle::demo {
namespace {

using platform::test::TempFolder;

// A recording the replay camera opens; nothing plays it here, so a few frames of a small shelf.
std::filesystem::path smallRecording(const std::filesystem::path& parent) {
  shelfsim::SimulationSpec spec;
  spec.scene = {1400, 900, 1.0};
  spec.camera = {180, 320, 30.0, 0.0};
  spec.frames = 4;
  return test::writeRecording(shelfsim::Simulation(spec), parent, shelfsim::RecordingFormat::Png);
}

// What a host presents for one capture; holds the callback object as the framework does, for as long
// as the test keeps it.
class StandInEntry final : public platform::Screen {
 public:
  CameraConfig config;
  std::shared_ptr<HostCallbacks> callbacks;
};

class DemoHostTest : public widget_test::WidgetTest {
 protected:
  DemoHostTest() {
    options.out = temp / "out";
    options.dataRoot = temp / "data";
    options.recording = smallRecording(temp / "recording");
  }

  // A host whose captures present stand-ins (the framework's entry screen with `real`).
  DemoHost& makeHost(const std::filesystem::path& shelfsim = "/nonexistent/shelfsim", bool real = false) {
    EntryFactory standIn = [this](const CameraConfig& config, std::shared_ptr<HostCallbacks> callbacks) {
      auto entry = platform::makeScreen<StandInEntry>();
      entry->config = config;
      entry->callbacks = std::move(callbacks);
      entries.push_back(entry);
      return entry;
    };
    host = std::make_unique<DemoHost>(options, window, shelfsim, real ? makeEntryController : standIn);
    host->onFailure = [this](int status) { failures.push_back(status); };
    widget_test::settle();
    return *host;
  }

  StartPage& start() { return host->startPage(); }

  QPoint centreOf(const char* objectName) {
    auto* widget = window.findChild<QWidget*>(QString::fromUtf8(objectName));
    EXPECT_NE(widget, nullptr) << objectName;
    return widget ? widget->mapTo(&window, widget->rect().center()) : QPoint();
  }

  // A tap as a user's finger makes it, without waiting for what it starts.
  void tapAt(QPoint position) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, position); }
  void tap(const char* objectName) {
    tapAt(centreOf(objectName));
    widget_test::settle();
  }

  QString message() { return start().message(); }

  // The lines of the callback log with event `event`.
  int logged(const std::string& event) {
    std::ifstream in(options.out / "callbacks.jsonl");
    int count = 0;
    for (std::string line; std::getline(in, line);) count += nlohmann::json::parse(line).value("event", "") == event;
    return count;
  }

  // Lets the event loop deliver what other processes send until `done`; a guard against a hang only.
  template <class Condition>
  bool whenever(Condition done) {
    for (const auto deadline = std::chrono::steady_clock::now() + test_support::kHangCeiling; !done();) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      widget_test::settle();
    }
    return true;
  }

  TempFolder temp;
  DemoOptions options;
  std::vector<std::shared_ptr<StandInEntry>> entries;
  std::vector<int> failures;
  std::unique_ptr<DemoHost> host;
};

TEST_F(DemoHostTest, ADoubleTapOpensOneCaptureAndEachCallbackIsLoggedOnce) {
  makeHost();
  const QPoint series = centreOf("Photo series");
  tapAt(series);
  tapAt(series);  // the second tap of a double tap, before anything has moved
  widget_test::settle();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(start().presentedScreen(), entries[0].get());
  EXPECT_EQ(entries[0]->presentedScreen(), nullptr) << "nothing stacked on the capture";
  EXPECT_FALSE(start().choicesEnabled());
  platform::NotificationCenter::shared().post({NotificationNames::n2f, nullptr, {{"key", "first"}}});
  EXPECT_EQ(logged(NotificationNames::n2f), 1);

  // The framework ends the capture (a cancel) and leaves; the result page, then back to the start.
  entries[0]->callbacks->cancelTakePhotoCallback({});
  entries[0]->dismiss(true);
  widget_test::settle();
  ASSERT_NE(dynamic_cast<ResultPage*>(start().presentedScreen()), nullptr);
  tap("start page");
  EXPECT_EQ(start().presentedScreen(), nullptr);
  EXPECT_TRUE(start().choicesEnabled());

  // A second capture, while the framework still holds the first one's callback object.
  tap("Video");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]->config.userSelectedStitchingMode, 1);
  platform::NotificationCenter::shared().post({NotificationNames::n2f, nullptr, {{"key", "second"}}});
  EXPECT_EQ(logged(NotificationNames::n2f), 2) << "one line per notification: the ended capture no longer listens";
  EXPECT_TRUE(entries[0]->callbacks->closed());
}

// However a flow capture is left without its panorama (the framework tells the host nothing, or a
// clearAll for a shot taken again), the host is back on its start page with the same words; a
// panorama that arrives after the flow's screens are gone gets the result page.
TEST_F(DemoHostTest, AFlowCaptureLeftAnyWayEndsOnTheStartPage) {
  makeHost();
  struct Case {
    const char* name;
    bool shotAgain;      // the review's "Shoot again" (clearAll), then the capture screen's back
    bool clearAllAsItGoes;  // the review's quit: clearAll and leaving in one turn
  };
  std::vector<QString> messages;
  for (const Case& c : {Case{"back", false, false}, Case{"shoot again, then back", true, false},
                        Case{"quit in the review", false, true}}) {
    SCOPED_TRACE(c.name);
    tap("Flow");
    ASSERT_FALSE(entries.empty());
    const auto& entry = entries.back();
    EXPECT_EQ(entry->config.userSelectedStitchingMode, 3);
    if (c.shotAgain) {
      entry->callbacks->clearAll();
      widget_test::settle();
    }
    if (c.clearAllAsItGoes) entry->callbacks->clearAll();
    window.rootScreen()->dismiss(true);  // as the flow screens end the presentation
    widget_test::settle();
    EXPECT_EQ(start().presentedScreen(), nullptr) << "no result page";
    EXPECT_TRUE(start().choicesEnabled());
    EXPECT_TRUE(host->finished());
    messages.push_back(message());
  }
  EXPECT_TRUE(messages[0].startsWith("Capture closed")) << messages[0].toStdString();
  EXPECT_EQ(messages[1], messages[0]);
  EXPECT_EQ(messages[2], messages[0]);

  tap("Flow");
  window.rootScreen()->dismiss(true);  // submitted: the screens go first
  widget_test::settle();
  EXPECT_EQ(start().presentedScreen(), nullptr);
  platform::test::writeText(temp / "panorama.jpg", "jpeg");
  entries.back()->callbacks->endTakePhotoCallback((temp / "panorama.jpg").string(), "{}");
  widget_test::settle();
  EXPECT_NE(dynamic_cast<ResultPage*>(start().presentedScreen()), nullptr);
}

// A stand-in for shelfsim: tells one frame, waits until the test writes to `gate`, then tells the
// last frame and puts `source` where the recording belongs; or fails at once with a message.
std::filesystem::path fakeSimulator(const TempFolder& temp, const std::filesystem::path& source, bool fails) {
  const auto program = temp / "fake_shelfsim";
  const auto gate = temp / "gate";
  ::mkfifo(gate.c_str(), 0600);
  platform::test::writeText(program, fails ? "#!/bin/sh\necho 'shelfsim: cannot write the video' >&2\nexit 1\n"
                                           : "#!/bin/sh\n"
                                             "echo 'shelfsim: frame 1 of 4'\n"
                                             "read go < '" + gate.string() + "'\n"
                                             "echo 'shelfsim: frame 4 of 4'\n"
                                             "cp -R '" + source.string() + "' \"$2\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  return program;
}

TEST_F(DemoHostTest, TheFirstCaptureMakesTheSampleShelfWhileTheWindowStaysLive) {
  const auto source = options.recording;
  options.recording = defaultRecording(options.dataRoot);
  makeHost(fakeSimulator(temp, source, false));
  auto* progress = window.findChild<QProgressBar*>();
  ASSERT_NE(progress, nullptr);
  EXPECT_FALSE(progress->isVisible());

  tap("Video");
  EXPECT_TRUE(progress->isVisible());
  EXPECT_FALSE(start().choicesEnabled());
  ASSERT_TRUE(whenever([&] { return progress->value() == 1; }));
  EXPECT_EQ(progress->maximum(), 4);
  widget_test::saveScreenshot(window, "preparing_the_sample_shelf");
  tap("Flow");
  tap("Video");
  tap("Photo series");
  EXPECT_TRUE(entries.empty()) << "taps while the shelf is made do nothing";

  std::ofstream(temp / "gate") << "go\n";
  ASSERT_TRUE(whenever([&] { return !entries.empty(); }));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->config.userSelectedStitchingMode, 1) << "the mode tapped first";
  EXPECT_FALSE(progress->isVisible());
  EXPECT_TRUE(std::filesystem::exists(options.recording / "truth.json"));
  EXPECT_TRUE(failures.empty());
}

TEST_F(DemoHostTest, ASampleShelfThatCannotBeMadeIsSaidAndTheChoicesComeBack) {
  options.recording = defaultRecording(options.dataRoot);
  for (const auto& [simulator, words] : std::vector<std::pair<std::filesystem::path, QString>>{
           {fakeSimulator(temp, {}, true), "cannot write the video"},
           {temp / "no_such_simulator", "cannot start the simulator"}}) {
    SCOPED_TRACE(simulator);
    failures.clear();
    makeHost(simulator);
    tap("Flow");
    ASSERT_TRUE(whenever([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<int>{3});
    EXPECT_TRUE(message().contains(words)) << message().toStdString();
    EXPECT_TRUE(start().choicesEnabled());
    EXPECT_FALSE(window.findChild<QProgressBar*>()->isVisible());
    EXPECT_TRUE(entries.empty());
  }
}

// With the camera refused the framework's entry screen shows its permission alert and, once either
// button closes it, nothing of its own: the host takes it down and says why.
TEST_F(DemoHostTest, ARefusedCameraReturnsToTheStartPageOnceTheAlertIsClosed) {
  options.denyCamera = true;
  makeHost("/nonexistent/shelfsim", true);
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "to the settings");
    tap("Flow");
    ASSERT_NE(CustomAlertHelper::currentMask(), nullptr);
    auto* alert = CustomAlertHelper::currentMask()->findChild<CustomAlertHelper::CustomAlertView*>();
    ASSERT_NE(alert, nullptr);
    if (cancel) widget_test::saveScreenshot(window, "camera_refused_alert");
    QWidget* button = cancel ? static_cast<QWidget*>(alert->leftButton()) : alert->rightButton();
    widget_test::click(window, button->mapTo(&window, button->rect().center()));
    EXPECT_EQ(start().presentedScreen(), nullptr);
    EXPECT_TRUE(start().choicesEnabled());
    EXPECT_TRUE(host->finished());
    EXPECT_TRUE(message().startsWith("The camera was refused")) << message().toStdString();
    if (cancel) widget_test::saveScreenshot(window, "camera_refused_back_on_the_start_page");
  }
}

// The host gives the application its version, as a host application does: each capture mode's
// shooting instructions open at its first capture in a version, and not again until the next one.
TEST_F(DemoHostTest, TheShootingInstructionsOpenOncePerHostVersion) {
  const QString unset = QCoreApplication::applicationVersion();
  applyHostVersion();
  ASSERT_FALSE(hostVersion().empty());
  EXPECT_EQ(QCoreApplication::applicationVersion().toStdString(), hostVersion());
  platform::UserDefaults::shared().remove(guideVersionKey("classic"));
  // A capture's panel, as its screen sets it up; a person reads an open one to its end and closes it.
  const auto opensAtCapture = [&] {
    QWidget screen(&window);
    screen.setGeometry(window.rect());
    screen.show();
    TakeInstructions panel;
    panel.initView(screen, "classic", false, "");
    mainQueue->advance(std::chrono::milliseconds(300));
    widget_test::settle();
    const bool open = !panel.scrollView()->isHidden();
    if (open) {
      for (int page = 1; page < 3; ++page) widget_test::drag(window, QPoint(300, 400), QPoint(100, 400));
      widget_test::click(window, panel.btnClose()->mapTo(&window, panel.btnClose()->rect().center()));
      mainQueue->advance(std::chrono::milliseconds(300));
      widget_test::settle();
      EXPECT_TRUE(panel.scrollView()->isHidden()) << "closed by the person";
    }
    return open;
  };
  EXPECT_TRUE(opensAtCapture()) << "the first capture of this version";
  EXPECT_FALSE(opensAtCapture()) << "the next capture";
  EXPECT_FALSE(opensAtCapture()) << "and the one after";
  QCoreApplication::setApplicationVersion(QString::fromStdString(hostVersion() + ".1"));  // the next release
  EXPECT_TRUE(opensAtCapture());
  EXPECT_FALSE(opensAtCapture());
  QCoreApplication::setApplicationVersion(unset);
}

}  // namespace
}  // namespace vantelle::demo
