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

#include <opencv2/imgproc.hpp>

#include "DemoHost.h"
#include "StitchModules/Controllers/StitchCameraViewController.h"
#include "StitchModules/Views/AngleAnimationView.h"
#include "StitchModules/Views/CountdownView.h"
#include "StitchModules/Views/PolygonView.h"
#include "StitchModules/Views/UIMenuView.h"
#include "View/HomePaddingLabel.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/qt/FloatSlider.h"
#include "platform/qt/ImageView.h"
#include "shelfsim/simulation.h"
#include "support/StepRightWalk.h"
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

// A capture screen with a record button ("take") that, as the video screen's, turns unusable while
// the recording it starts is under way.
class StandInRecorder final : public platform::Screen {
 public:
  std::shared_ptr<HostCallbacks> callbacks;

 protected:
  void viewDidLoad() override {
    auto* record = new QPushButton(QStringLiteral("Record"), view());
    record->setObjectName(QStringLiteral("take"));
    record->setGeometry(120, 400, 120, 60);
    QObject::connect(record, &QPushButton::clicked, record, [record] { record->setEnabled(false); });
  }
};

class DemoHostTest : public widget_test::WidgetTest {
 protected:
  DemoHostTest() {
    options.out = temp / "out";
    options.dataRoot = temp / "data";
    options.recording = smallRecording(temp / "recording");
  }

  // A host whose captures present a stand-in recorder.
  std::shared_ptr<StandInRecorder> openRecorder() {
    auto screen = platform::makeScreen<StandInRecorder>();
    host = std::make_unique<DemoHost>(options, window, "/nonexistent/shelfsim",
                                      [screen](const CameraConfig&, std::shared_ptr<HostCallbacks> callbacks) {
                                        screen->callbacks = std::move(callbacks);
                                        return screen;
                                      });
    widget_test::settle();
    tap("Photo series");
    return screen;
  }

  // What the status bar says of the walk.
  QString walkText() {
    auto* strip = dynamic_cast<WalkStrip*>(window.findChild<QWidget*>(QStringLiteral("walk strip")));
    if (!strip) return {};
    strip->refresh();
    const auto* text = strip->findChild<QLabel*>();
    return text && strip->isVisible() ? text->text() : QString();
  }
  bool standing() { return walkText().contains(QStringLiteral("standing still")); }
  // Lets the host look at the screen it waits on, as it does every 50 ms.
  void look() {
    mainQueue->advance(std::chrono::milliseconds(60));
    widget_test::settle();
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

TEST_F(DemoHostTest, ARecordTapStartsTheWalkAndStopsNothing) {
  openRecorder();
  EXPECT_EQ(walkText().toStdString(), "The walk starts with the first take or record");
  tap("take");
  EXPECT_FALSE(walkText().isEmpty());
  EXPECT_NE(walkText().toStdString(), "The walk starts with the first take or record");
  EXPECT_FALSE(standing());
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


// The photo series' own screen and the photo engine behind it, with the host around them. The screen
// finds no camera: the test hands it the frames of a walk along a shelf as its camera would, and
// announces its photos to the host as the framework's entry would, whenever the test likes.
class PhotoSeriesPauseTest : public DemoHostTest {
 protected:
  PhotoSeriesPauseTest() {
    // The shooting instructions were read before: they cover no shutter.
    const auto version = QCoreApplication::applicationVersion().toStdString();
    if (version.empty()) {
      platform::UserDefaults::shared().remove(guideVersionKey("classic"));
    } else {
      platform::UserDefaults::shared().setString(guideVersionKey("classic"), version);
    }
  }

  // Opens the photo series with `config`; its screen is up and has had the engine's first answer.
  StitchCameraViewController& open(CameraConfig config) {
    host = std::make_unique<DemoHost>(options, window, "/nonexistent/shelfsim",
                                      [this, config](const CameraConfig&, std::shared_ptr<HostCallbacks> made) {
                                        noCamera.emplace(std::make_shared<platform::CaptureDeviceDiscovery>(
                                            std::vector<std::shared_ptr<platform::CaptureDevice>>{}));
                                        callbacks = std::move(made);
                                        series = platform::makeScreen<StitchCameraViewController>(config, "scene");
                                        return series;
                                      });
    widget_test::settle();
    tap("Photo series");
    EXPECT_EQ(start().presentedScreen(), series.get());
    series->model().takeSinglePhotoCallback = [this](bool isKept, const cv::Mat&, std::int64_t count, const std::string&,
                                                     const std::string& photoId, float) {
      if (isKept) kept.push_back({photoId, count});
    };
    hand(0);
    return *series;
  }

  // Frame `index` of the walk, handed to the screen as the camera would (carrying the shot's artwork
  // with `take`), and the engine's answer delivered.
  void hand(int index, bool take = false) {
    const cv::Mat bgra = walk.renderBgra(walk.frame(index));
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    series->model().didFetchDataOutputSampleBuffer(bgra, bgr, take ? bgr.clone() : cv::Mat());
    widget_test::settle();
  }

  // Whether the shutter takes a tap of a person holding the phone still: the motion sensors, which
  // replay a walk nobody films here, have no say.
  bool shutterUsable() {
    series->model().stable();
    widget_test::settle();
    return series->takeButton()->isEnabled();
  }

  struct Kept {
    std::string photoId;
    std::int64_t count = 0;
  };

  const shelfsim::Simulation walk{test_support::stepRightWalk()};
  // Before the host in the fixture's end: the host's devices put back what was there before them.
  std::optional<platform::ScopedCaptureDeviceDiscovery> noCamera;
  std::shared_ptr<HostCallbacks> callbacks;
  std::shared_ptr<StitchCameraViewController> series;
  std::vector<Kept> kept;  // the screen's photos, as it hands them over
};

// The person stands still from each shutter tap until the take is over, however long that takes, so
// that a slow machine moves no take away from where it was tapped: until the photo's answer (kept, or
// withdrawn in work), or until the engine refuses the take, after which the walk goes on and the
// shutter serves again once the screen tracks the shelf again; a tap that starts no take stops nothing.
TEST_F(PhotoSeriesPauseTest, TheWalkStandsStillFromEachTapUntilTheTakeIsOver) {
  CameraConfig config;
  config.stitchingMaxCount = 2;
  open(config);
  ASSERT_TRUE(shutterUsable());
  EXPECT_FALSE(standing());

  // Kept: the walk stands until the host hears of the photo.
  tap("take");
  EXPECT_TRUE(standing()) << walkText().toStdString();
  widget_test::saveScreenshot(window, "photo_series_standing_still_for_the_photo");
  hand(3, true);
  ASSERT_EQ(kept.size(), 1u);
  mainQueue->advance(std::chrono::seconds(5));
  widget_test::settle();
  EXPECT_TRUE(standing()) << "however long the photo takes to reach the host";
  callbacks->takeSinglePhotoCallback("/nonexistent/1.jpg", 1, kept[0].photoId, "");
  EXPECT_FALSE(standing());

  // Refused: the frame the shot carries is a stretch of shelf the engine cannot place (the phone
  // swung away as the shutter was tapped).
  ASSERT_TRUE(shutterUsable());
  tap("take");
  EXPECT_TRUE(standing());
  hand(299, true);
  look();
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_NE(series->model().labels().error.find("-1001"), std::string::npos) << series->model().labels().error;
  EXPECT_FALSE(standing()) << "the refused take is over";
  widget_test::saveScreenshot(window, "photo_series_refused_take_the_walk_goes_on");

  // The person walks on from the first photo to the walk's second hold (from about 3 s); the shutter
  // serves again there.
  EXPECT_FALSE(shutterUsable()) << "the screen lost the shelf";
  int frame = 5;
  for (; frame <= 100; frame += 5) hand(frame);
  for (; frame <= 125 && !shutterUsable(); frame += 5) hand(frame);
  ASSERT_TRUE(shutterUsable()) << "the screen never tracked the shelf again";
  tap("take");
  EXPECT_TRUE(standing());
  hand(frame, true);
  ASSERT_EQ(kept.size(), 2u) << "frame " << frame;
  EXPECT_EQ(kept[1].count, 2);
  look();
  EXPECT_TRUE(standing());
  callbacks->delPhotoCallback("/nonexistent/2.jpg");  // withdrawn in work: its file could not be written
  EXPECT_FALSE(standing());

  // The series is full: the tap raises an alert and starts no take.
  ASSERT_TRUE(shutterUsable());
  tap("take");
  look();
  EXPECT_FALSE(standing()) << "a tap that starts no take";
}

// A take still under way when the framework withdraws the capture's photos (a clearAll: the capture
// goes on) or ends the capture (a cancel) gets no answer of its own: the person stands still no longer.
TEST_F(PhotoSeriesPauseTest, TheWalkGoesOnWhenTheCaptureIsClearedOrEndsDuringATake) {
  open({});
  ASSERT_TRUE(shutterUsable());
  tap("take");
  ASSERT_TRUE(standing());
  callbacks->clearAll();
  EXPECT_FALSE(standing());
  EXPECT_FALSE(walkText().isEmpty()) << "the capture goes on";

  hand(3, true);  // the take under way keeps its photo, and the screen serves again
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_TRUE(shutterUsable());
  tap("take");
  ASSERT_TRUE(standing());
  callbacks->cancelTakePhotoCallback({});
  EXPECT_FALSE(standing());
}

}  // namespace
}  // namespace vantelle::demo
