// The video screen's task without widgets: shots, undo, stop, finish, back and the host's countdown.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "StitchModules/Managers/VideoTaskFiles.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/NotificationNames.h"
#include "Utils/PlaceholderText.h"
#include "foundation/TempFolder.h"
#include "platform/dispatch/DateFormat.h"
#include "platform/foundation/NotificationCenter.h"
#include "video_screen/VideoScreenTest.h"

namespace vantelle::test {
namespace {

namespace fs = std::filesystem;

// Looks the expected wording up by key, so the tests hold in whichever language is active.
std::string text(std::string_view key) { return LocalizationHelper::shared().localizedString(key); }

// The N2F notifications posted while it lives.
class N2FRecord {
 public:
  // The observer captures `this`, so the record must stay where it was built and unregister before
  // it goes. Tests create it before open() so that nothing posted during setup is missed.
  N2FRecord()
      : token_(platform::NotificationCenter::shared().addObserver(
            NotificationNames::n2f, nullptr,
            [this](const platform::Notification& n) { posted.push_back(n.userInfo); })) {}
  ~N2FRecord() { platform::NotificationCenter::shared().removeObserver(token_); }
  // Only the userInfo of each notification, in the order posted.
  std::vector<nlohmann::json> posted;

 private:
  platform::ObserverToken token_;
};

using VideoScreenTask = VideoScreenTest;

TEST_F(VideoScreenTask, AReadyShotIsStitchedAndRelayedOnTheSampleQueue) {
  open();
  takePhotos(3);
  const auto photos = host.photoCalls();
  ASSERT_EQ(photos.size(), 3u);
  std::set<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(photos[i].keep);
    // The model has to announce the very path the engine was given for the shot, not a copy under
    // another name.
    EXPECT_EQ(photos[i].path, engine->record().photos[i]);
    EXPECT_EQ(photos[i].index, i + 1) << "the photo's 1-based position";
    EXPECT_EQ(photos[i].pairJson, "");
    EXPECT_EQ(photos[i].value, 0);
    EXPECT_EQ(photos[i].id.size(), 36u);
    ids.insert(photos[i].id);
  }
  EXPECT_EQ(ids.size(), 3u) << "a new id per photo";
  EXPECT_EQ(photoPaths(), engine->record().photos);
  EXPECT_TRUE(display.controls.stopSwitchVisible);
  EXPECT_FALSE(display.controls.startButtonVisible);
  EXPECT_EQ(display.controls.takeCount, 3);
  ASSERT_EQ(display.panoramas.size(), 3u) << "the preview is reloaded after each shot";
  EXPECT_EQ(display.panoramas.back().size(), cv::Size(40, 20));
}

TEST_F(VideoScreenTask, AtTheMaximumAReadyFrameRaisesTheAlertAgainAndTakesNothing) {
  VideoScreenSettings settings;
  // Set before open(), which hands the settings to the model ahead of viewDidLoad.
  settings.stitchingMaxCount = 3;
  open(settings);
  takePhotos(3);
  // One frame in three is tracked, so the six frames below use up both ready statuses. Each meets
  // the full list of three and raises its own alert, while the stitch count stays at 3.
  engine->queueStatuses({trackedStatus(0, true, 1), trackedStatus(0, true, 1)});
  deliverFrames(6);
  EXPECT_EQ(engine->record().stitches, 3);
  ASSERT_EQ(display.alerts.size(), 2u) << "once per ready frame";
  EXPECT_EQ(display.alerts[0].message, fillPlaceholders(text("stitching_max_count"), {"3"}));
  ASSERT_TRUE(display.alerts[0].left);
  EXPECT_EQ(display.alerts[0].left->color, AlertTitleColor::dark);
  EXPECT_TRUE(model->pipeline()->isStartStitching()) << "the task goes on";
}

TEST_F(VideoScreenTask, ARefusedShotShowsItsHintAndKeepsTheList) {
  open();
  takePhotos(1);
  // Set after the first photo, so that one is accepted and only the next stitch is refused.
  engine->answerStitch(301);
  engine->queueStatuses({trackedStatus(0, true, 1)});
  deliverFrames(3);
  EXPECT_EQ(display.codes, std::vector<int>{301});
  // The refused shot leaves no trace: no entry in the list and no callback to the host, just the
  // code on the display.
  EXPECT_EQ(photoPaths().size(), 1u);
  EXPECT_EQ(host.photoCalls().size(), 1u);
}

TEST_F(VideoScreenTask, UndoWithdrawsTheLastPhotoUnderItsOwnId) {
  open();
  takePhotos(2);
  const auto announced = host.photoCalls();
  model->didUndoPhoto();
  model->didUndoPhoto();  // two taps before the next tracked frame make one undo
  deliverFrames(3);
  EXPECT_EQ(engine->record().deletions, 1);
  auto photos = host.photoCalls();
  // Two announcements plus one withdrawal; a second undo from the double tap would have made it
  // four.
  ASSERT_EQ(photos.size(), 3u);
  EXPECT_FALSE(photos[2].keep);
  EXPECT_EQ(photos[2].path, announced[1].path);
  // The count left after the withdrawal: two photos less one.
  EXPECT_EQ(photos[2].index, 1);
  // The id is the one given when the photo was announced, which lets the host match the withdrawal
  // to it.
  EXPECT_EQ(photos[2].id, announced[1].id);
  // A default-constructed thread id stands for no thread, so this shows that the callback filled
  // the field in.
  EXPECT_NE(photos[2].thread, std::thread::id()) << "recorded";
  EXPECT_EQ(photoPaths(), std::vector<std::string>{announced[0].path});
  EXPECT_EQ(display.controls.takeCount, 1);
  EXPECT_TRUE(display.controls.stopSwitchVisible);
  // Two shots and one undo, one reload each.
  EXPECT_EQ(display.panoramas.size(), 3u) << "reloaded after the undo";

  const std::string folder = model->pipeline()->cachePath();
  ASSERT_TRUE(fs::is_directory(folder));
  model->didUndoPhoto();
  deliverFrames(3);
  // With one photo left the model ends the task by itself: the host hears of the withdrawal, but
  // the engine's deletion count stays at 1.
  EXPECT_EQ(engine->record().deletions, 1) << "the engine is not asked for the only photo";
  photos = host.photoCalls();
  ASSERT_EQ(photos.size(), 4u);
  EXPECT_FALSE(photos[3].keep);
  EXPECT_EQ(photos[3].path, announced[0].path);
  EXPECT_EQ(photos[3].index, 0);
  EXPECT_EQ(photos[3].id, announced[0].id);
  EXPECT_FALSE(fs::exists(folder)) << "the task folder is removed";
  EXPECT_FALSE(model->pipeline()->isStartStitching());
  EXPECT_TRUE(display.controls.startButtonVisible);
  EXPECT_FALSE(display.controls.stopSwitchVisible);
  EXPECT_FALSE(display.controls.guideDrawVisible);
  EXPECT_TRUE(display.panoramas.back().empty()) << "the thumbnail is cleared";

  // Six frames would bring two tracked ones if a task were still running, so an unchanged count
  // shows that the engine is left alone.
  const int tracks = engine->record().tracks;
  deliverFrames(6);
  EXPECT_EQ(engine->record().tracks, tracks) << "the task is over";
  // Moves on from the earlier start, since a start that follows another too closely is dropped as
  // a double tap.
  main->advance(std::chrono::seconds(1));
  model->didStartTakePhoto();
  EXPECT_NE(model->pipeline()->cachePath(), folder + "/");
  EXPECT_TRUE(fs::is_directory(model->pipeline()->cachePath()));
}

TEST_F(VideoScreenTask, AnUndoTheEngineRefusesKeepsBothPhotos) {
  open();
  takePhotos(2);
  // The photo leaves the list only once the engine has agreed. On a refusal its code is shown, the
  // host gets no withdrawal and the count stays at 2.
  engine->answerDelete(301);
  model->didUndoPhoto();
  deliverFrames(3);
  EXPECT_EQ(display.codes, std::vector<int>{301});
  EXPECT_EQ(photoPaths().size(), 2u);
  EXPECT_EQ(host.photoCalls().size(), 2u);
  EXPECT_EQ(display.controls.takeCount, 2);
}

TEST_F(VideoScreenTask, UndoWithoutATaskOrAPhotoDoesNothing) {
  open();
  // Tried twice: before a task exists, and in a task that has no photo yet.
  model->didUndoPhoto();
  model->didStartTakePhoto();
  model->didUndoPhoto();
  // Enough frames for two tracked ones, so a request wrongly kept from either tap would be carried
  // out here and show up below.
  deliverFrames(6);
  EXPECT_EQ(engine->record().deletions, 0);
  EXPECT_TRUE(host.photoCalls().empty());
  for (const auto& [tag, message] : reports.reports()) EXPECT_NE(message, "VideoStitch retake");
}

TEST_F(VideoScreenTask, TheStopNeedsAPhotoAndTheMinimum) {
  VideoScreenSettings settings;
  settings.stitchingMinCount = 3;
  open(settings);
  model->didStartTakePhoto();
  // Without a photo the stop is refused silently; the alert about the minimum needs at least one
  // photo.
  EXPECT_FALSE(model->stopSwitchValueChanged()) << "no photo";
  EXPECT_TRUE(display.alerts.empty());

  // Frames are fed by hand because takePhotos() would begin a new task with each call, and the
  // photos must add up in one.
  engine->queueStatuses({trackedStatus(0, true, 1)});
  deliverFrames(3);
  engine->queueStatuses({trackedStatus(0, true, 1)});
  deliverFrames(3);
  // Two photos against a minimum of three: refused, this time with an alert, and the switch stays
  // visible for another try.
  EXPECT_FALSE(model->stopSwitchValueChanged());
  ASSERT_EQ(display.alerts.size(), 1u);
  EXPECT_EQ(display.alerts[0].message, fillPlaceholders(text("stitching_min_count"), {"3"}));
  EXPECT_TRUE(display.controls.stopSwitchVisible);

  engine->queueStatuses({trackedStatus(0, true, 1)});
  deliverFrames(3);
  EXPECT_TRUE(model->stopSwitchValueChanged());
  EXPECT_FALSE(display.controls.stopSwitchVisible);
  EXPECT_TRUE(display.controls.finishButtonVisible);
  EXPECT_FALSE(display.controls.undoButtonVisible);
  EXPECT_FALSE(display.controls.guideTakeVisible);
  EXPECT_FALSE(display.controls.guideDrawVisible);
  // A ready status that would have made a fourth photo had the stop not ended the shooting.
  engine->queueStatuses({trackedStatus(0, true, 1)});
  deliverFrames(6);
  EXPECT_EQ(engine->record().stitches, 3) << "no shots after the stop";
}

TEST_F(VideoScreenTask, FinishHandsTheHostThePhotosThePanoramaAndTheWrappedInfo) {
  open();
  engine->writeInfo(R"({"a": "b", "c": [1, 2]})");
  takePhotos(2);
  ASSERT_TRUE(model->stopSwitchValueChanged());
  model->finishTakePhoto();
  ASSERT_EQ(host.ends.size(), 1u);
  const std::string cachePath = model->pipeline()->cachePath();
  EXPECT_EQ(host.ends[0].photos, engine->record().photos);
  EXPECT_EQ(host.ends[0].panorama, cachePath + "preview.jpg");
  // Compared as raw text, so spacing counts. The engine's info goes in as a JSON string, not as an
  // object: each quote becomes \" and its own spaces are kept.
  EXPECT_EQ(host.ends[0].info, R"({"stitchingInfoVersion": 1,"info":"{\"a\": \"b\", \"c\": [1, 2]}"})");
  EXPECT_EQ(engine->record().stops, 1);
  const auto sent = reports.reports();
  EXPECT_EQ(sent.back(), (std::pair<std::string, std::string>{"SDK_UI", "VideoStitch finished"}));
}

TEST_F(VideoScreenTask, AnUnreadableInfoIsHandedOverEmptyAndReported) {
  open();
  takePhotos(1);
  // Removed only after the shot, so that the task is otherwise complete and just the reading of
  // the info fails.
  fs::remove(model->pipeline()->cachePath() + "info.json");
  // Called without the stop switch first; the host still gets its end call, with an empty info in
  // the usual wrapper.
  model->finishTakePhoto();
  ASSERT_EQ(host.ends.size(), 1u);
  EXPECT_EQ(host.ends[0].info, R"({"stitchingInfoVersion": 1,"info":""})");
  const auto sent = reports.reports();
  ASSERT_FALSE(sent.empty());
  // The error is the last report sent, so no "finished" report follows it.
  EXPECT_EQ(sent.back().first, "SDK_Error");
}

TEST_F(VideoScreenTask, FinishWithoutPhotosDoesNothing) {
  open();
  model->didStartTakePhoto();
  model->finishTakePhoto();
  EXPECT_TRUE(host.ends.empty());
  EXPECT_EQ(engine->record().stops, 0);
}

TEST_F(VideoScreenTask, BackWithoutPhotosClosesAtOnce) {
  N2FRecord n2f;
  open();
  model->cancelClick();
  EXPECT_TRUE(display.alerts.empty());
  ASSERT_EQ(n2f.posted.size(), 1u);
  // "data" is a string holding the JSON text of the photo list, here an empty array, and not an
  // array itself.
  EXPECT_EQ(n2f.posted[0], (nlohmann::json{{"key", "CloseCallback"}, {"data", "[]"}}));
  ASSERT_EQ(host.cancels.size(), 1u);
  EXPECT_TRUE(host.cancels[0].empty());
}

TEST_F(VideoScreenTask, BackWithPhotosAsksFirst) {
  N2FRecord n2f;
  open();
  takePhotos(2);
  model->cancelClick();
  ASSERT_EQ(display.alerts.size(), 1u);
  const VideoAlert& alert = display.alerts[0];
  EXPECT_EQ(alert.message, text("cancel_confirm"));
  ASSERT_TRUE(alert.left && alert.right);
  EXPECT_EQ(alert.left->title, text("no"));
  EXPECT_EQ(alert.left->color, AlertTitleColor::dark);
  // "No" carries no action, so a display must check for one before calling it.
  EXPECT_FALSE(alert.left->action);
  EXPECT_EQ(alert.right->title, text("yes"));
  EXPECT_EQ(alert.right->color, AlertTitleColor::blue);
  EXPECT_TRUE(n2f.posted.empty());
  EXPECT_TRUE(host.cancels.empty());

  // Plays the tap on "yes". Until then neither the notification nor the host's cancel callback has
  // gone out.
  alert.right->action();
  const std::vector<std::string> photos = engine->record().photos;
  ASSERT_EQ(host.cancels.size(), 1u);
  EXPECT_EQ(host.cancels[0], photos);
  ASSERT_EQ(n2f.posted.size(), 1u);
  std::string escaped = nlohmann::json(photos).dump();
  // Inserting at `at` pushes the slash to `at + 1`, so the search resumes at `at + 2`; from `at +
  // 1` it would find the same slash for ever. `["/a"]` has its slash at 2, which becomes a
  // backslash at 2 and the slash at 3.
  for (std::size_t at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 2)) escaped.insert(at, "\\");
  EXPECT_EQ(n2f.posted[0]["data"], escaped);
  // The list opens with `["`, positions 0 and 1, so the first escaped slash of an absolute path
  // sits at 2.
  EXPECT_EQ(n2f.posted[0]["data"].get<std::string>().find("\\/"), 2u) << "every / as \\/";
}

TEST_F(VideoScreenTask, TheCountdownShowsAndItsEndAsksOnce) {
  N2FRecord n2f;
  open();
  const auto post = [](nlohmann::json info) {
    platform::NotificationCenter::shared().post({NotificationNames::countdown, nullptr, std::move(info)});
  };
  post({{"countdownTime", 90}});
  EXPECT_FALSE(display.controls.countdown) << "shown on the main queue";
  settle();
  EXPECT_EQ(display.controls.countdown, 90);
  // Each of these must leave the 90 standing: a string, a fraction, a number above the 32-bit
  // limit of 2,147,483,647, a missing key, a null info and a negative. Cut down to 32 bits,
  // 3,000,000,000 would turn into -1,294,967,296.
  for (const nlohmann::json& ignored : {nlohmann::json{{"countdownTime", "0"}}, nlohmann::json{{"countdownTime", 1.5}},
                                        nlohmann::json{{"countdownTime", 3000000000LL}}, nlohmann::json{{"other", 0}},
                                        nlohmann::json(), nlohmann::json{{"countdownTime", -1}}}) {
    post(ignored);
  }
  settle();
  EXPECT_EQ(display.controls.countdown, 90);
  EXPECT_TRUE(display.platformAlerts.empty());

  // Both zeros are posted before the main queue runs. The first hides the countdown and raises the
  // alert; the second finds it hidden already.
  post({{"countdownTime", 0}});
  post({{"countdownTime", 0}});
  settle();
  EXPECT_FALSE(display.controls.countdown);
  ASSERT_EQ(display.platformAlerts.size(), 1u) << "a second 0 while hidden does nothing";
  EXPECT_EQ(display.platformAlerts[0].title, text("task_countdown_end"));
  EXPECT_EQ(display.platformAlerts[0].actionTitle, text("confirm"));
  // The end is reported only when the alert is confirmed, not when the time runs out.
  EXPECT_TRUE(host.ends.empty());
  display.platformAlerts[0].action();
  ASSERT_EQ(host.ends.size(), 1u);
  EXPECT_TRUE(host.ends[0].photos.empty());
  EXPECT_EQ(host.ends[0].panorama, "");
  EXPECT_EQ(host.ends[0].info, "");
  ASSERT_EQ(n2f.posted.size(), 1u);
  // The whole object is compared, so this notification must carry no "data" key.
  EXPECT_EQ(n2f.posted[0], (nlohmann::json{{"key", "timeoutExit"}}));
}

TEST_F(VideoScreenTask, AnotherStartWithinTheSameSecondGetsAFolderOfItsOwn) {
  open();
  // A second no other test starts a task in.
  const auto clock = std::make_shared<platform::ManualExecutor>(platform::WallTime(std::chrono::seconds(1900000000)));
  // From here on the model's time is this clock's. The scope is declared after the clock and so
  // ends before it.
  const platform::ScopedMainExecutor clockScope(clock);
  model->didStartTakePhoto();
  const std::string first = model->pipeline()->cachePath();
  settle();  // the engine has the first start
  // Still within second 1900000000, so both starts ask for the same folder name.
  clock->advance(std::chrono::milliseconds(600));  // a deliberate tap, not a double tap's second one
  model->didStartTakePhoto();
  const std::string second = model->pipeline()->cachePath();
  settle();
  // The suffix goes before the closing slash: "x/" becomes "x_1/".
  EXPECT_EQ(second, first.substr(0, first.size() - 1) + "_1/");
  EXPECT_TRUE(fs::is_directory(second));
  EXPECT_EQ(engine->record().starts, (std::vector<std::string>{first, second}));
}

// The second tap of a double tap on record begins no second task, whether the sample queue is busy
// (the first start still waits there behind a frame) or idle (the engine has had it at once).
TEST_F(VideoScreenTask, ADoubleTapOnRecordStartsOneTaskInOneFolder) {
  // Counts over the fixture's whole life, so the cases below compare against a number taken
  // beforehand.
  const auto startReports = [&] {
    int count = 0;
    for (const auto& [tag, message] : reports.reports()) count += message == "VideoStitch start" ? 1 : 0;
    return count;
  };
  struct Case {
    const char* queue;
    bool busy;
    std::int64_t second;  // one no other test starts a task in
  };
  for (const Case& c : {Case{"busy", true, 1900000100}, Case{"idle", false, 1900000200}}) {
    SCOPED_TRACE(c.queue);
    // Makes a new model for each case, but engine and reports carry on from the one before; hence
    // the baselines for starts, tracks and reports.
    open();
    const auto clock = std::make_shared<platform::ManualExecutor>(platform::WallTime(std::chrono::seconds(c.second)));
    const platform::ScopedMainExecutor clockScope(clock);
    const auto starts = engine->record().starts.size();
    const int tracks = engine->record().tracks;
    const int reported = startReports();
    if (c.busy) {
      // Two settled frames make the next one the third, which is the one to be tracked. It is
      // delivered without a settle, so the start has to queue up behind it.
      deliverFrames(2);
      camera->deliverFrame(nextFrameTime);  // a frame to track, still waiting on the sample queue
      ++nextFrameTime.value;
    }
    model->didStartTakePhoto();
    const std::string first = model->pipeline()->cachePath();
    // Lets the engine receive the first start before the second tap arrives.
    if (!c.busy) settle();
    clock->advance(std::chrono::milliseconds(200));
    model->didStartTakePhoto();
    EXPECT_EQ(model->pipeline()->cachePath(), first);
    EXPECT_FALSE(fs::exists(first.substr(0, first.size() - 1) + "_1")) << "no second task folder";
    settle();
    const std::vector<std::string> made = engine->record().starts;
    // Only the starts added in this case: exactly one, in the first folder.
    EXPECT_EQ(std::vector(made.begin() + static_cast<std::ptrdiff_t>(starts), made.end()), std::vector<std::string>{first});
    EXPECT_EQ(startReports(), reported + 1);
    EXPECT_EQ(engine->record().tracks, tracks) << "a frame before the engine's start is not tracked";

    // The task then shoots in the first folder.
    engine->queueStatuses({trackedStatus(0, true, 1)});
    deliverFrames(3);
    EXPECT_EQ(photoPaths().size(), 1u);
    EXPECT_EQ(model->pipeline()->cachePath(), first);

    // A tap once the double tap is over begins a new task as before.
    clock->advance(std::chrono::milliseconds(300));
    model->didStartTakePhoto();
    settle();
    EXPECT_EQ(engine->record().starts.size(), starts + 2);
    EXPECT_EQ(startReports(), reported + 2);
  }
}

TEST_F(VideoScreenTask, ATaskStartedJustBeforeLocalMidnightEastOfGmtIsNamedByGmt) {
  open();
  // 2024-03-10 15:59:59 GMT: 23:59:59 local time eight hours east of GMT.
  const auto east = std::make_shared<platform::ManualExecutor>(platform::WallTime(std::chrono::seconds(1710086399)),
                                                               platform::TimeZone::fixed(std::chrono::hours(8)));
  const platform::ScopedMainExecutor eastScope(east);
  // Confirms that the local zone is in effect: local time reads 23:59:59, so a name built from it
  // would differ from the expected one by eight hours.
  ASSERT_EQ(platform::formatDate(east->clock().wallNow(), east->clock().timeZone(), "MMddHHmmss"), "0310235959");
  model->didStartTakePhoto();
  // parent_path drops the closing slash and filename then gives the last folder: "x/0310155959/"
  // yields "0310155959".
  EXPECT_EQ(fs::path(model->pipeline()->cachePath()).parent_path().filename(), "0310155959");
}

}  // namespace
}  // namespace vantelle::test
