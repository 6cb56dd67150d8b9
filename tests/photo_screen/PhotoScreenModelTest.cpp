// The photo-series screen's behaviour without widgets or the photo engine: engine answers are handed
// to the model as the holder would, frames as the camera would.
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Model/StitchInfo.h"
#include "Tools/StitchCamera.h"
#include "Tools/StitchMotion.h"
#include "Utils/NotificationNames.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/devices/ScriptedMotionSource.h"
#include "photo_screen/PhotoScreenFixture.h"

namespace photo_screen_test {
namespace {

using vantelle::CameraConfig;
using vantelle::CVCallbackModel;
using vantelle::CVHandlerType;
using vantelle::RgbColor;
using vantelle::StitchCameraModel;

// The engine's answer to a take: the shot, a panorama preview and `homography`.
CVCallbackModel takeAnswer(std::vector<double> homography) {
  // Handing this to success() after startClicked() completes a take without any frame. An empty
  // homography is passed on as it is, which the tests use for the first shot of a series.
  CVCallbackModel answer;
  answer.handleType = CVHandlerType::take;
  answer.requestedType = CVHandlerType::take;
  answer.lastImage = cv::Mat(640, 360, CV_8UC3, cv::Scalar(10, 20, 30));
  answer.cvImage = cv::Mat(100, 250, CV_8UC3, cv::Scalar(40, 50, 60));
  answer.homography = std::move(homography);
  return answer;
}

// With stitching off the model waits for no engine answer: the frame that carries the artwork
// completes a take by itself.
CameraConfig singlePhotoConfig() {
  CameraConfig config;
  config.isStitch = false;
  return config;
}

class PhotoScreenModelTest : public PhotoScreenTest {
 protected:
  // One single-photo shot: a frame, the take, the frame that carries the shot, the end of its animation.
  void takeSinglePhoto(StitchCameraModel& screen, const cv::Mat& frame = plainFrame()) {
    // The order matters. startClicked puts the model into take, the delivery with artwork then
    // records the photo, and the last half second runs out the view's animation, which keeps the
    // take button closed until it ends. Without that advance the next take of a loop would find
    // the button still closed.
    deliver(screen, frame);
    screen.startClicked();
    deliver(screen, frame, true);
    advance(0.5);
  }
};

// Walks the border of the overlap gate: 40 is enough for a shot and 39 is not. The take button
// needs both a passing answer and a still camera, so each of the two is withheld in turn.
TEST_F(PhotoScreenModelTest, OverlapColoursTheHintBoxAndGatesTheTake) {
  const auto screen = makeScreen();
  screen->stable();
  EXPECT_FALSE(screen->buttons().take) << "while stitching, the take waits for the engine's first answer";

  // The box fades as the overlap grows. The expected alphas fit 250 - 2 x overlap for green, so 40
  // gives 170 and 100 gives 50, and 250 - 3 x overlap for red, so 39 gives 133. A valid answer
  // without a hint has the fixed alpha 0.7, even at an overlap of 80.
  const RgbColor green{88.0 / 255, 1.0, 92.0 / 255, 170.0 / 255};
  const RgbColor red{1.0, 61.0 / 255, 46.0 / 255, 133.0 / 255};
  const RgbColor noHint{1.0, 61.0 / 255, 46.0 / 255, 0.7};
  const struct {
    bool valid;
    bool hasHint;
    std::int32_t overlap;
    RgbColor color;
    bool pass;
  } cases[] = {
      {true, true, 40, green, true},
      {true, true, 39, red, false},
      {true, false, 80, noHint, false},
      {true, true, 100, {88.0 / 255, 1.0, 92.0 / 255, 50.0 / 255}, true},
      {false, true, 90, {0, 0, 0, 0}, true},  // before the first photo: a shot is allowed
  };
  // The cases run on one screen, so each must replace what the case before it left. The second at
  // the end of a round outlasts the hold of a hint, and a text from one case can't keep back the
  // text of the next.
  for (const auto& c : cases) {
    screen->success(trackAnswer(c.valid, c.hasHint, c.overlap));
    const auto& box = screen->hintBox();
    EXPECT_EQ(box.color, c.color) << c.overlap;
    // Whether there are points depends on the validity of the answer alone: the case without a
    // hint still draws its box.
    EXPECT_EQ(box.points.empty(), !c.valid) << c.overlap;
    EXPECT_EQ(screen->isCVPass(), c.pass) << c.overlap;
    EXPECT_EQ(screen->buttons().take, c.pass) << c.overlap;
    advance(1.0);
  }

  // Not still: no take whatever the engine says.
  screen->unStable();
  EXPECT_EQ(screen->labels().error, "Hold the camera still");
  // An overlap of 60 would pass, so the closed button comes from the missing stability alone.
  screen->success(trackAnswer(true, true, 60));
  EXPECT_FALSE(screen->buttons().take);
}

TEST_F(PhotoScreenModelTest, HintsAfterTheFirstPhotoAndTheInsufficientOverlapText) {
  const auto screen = makeScreen();
  screen->stable();
  screen->success(trackAnswer(true, true, 90));
  screen->startClicked();
  // No frame is delivered here: the engine's answer alone adds the photo and sets the texts.
  screen->success(takeAnswer({}));
  ASSERT_EQ(screen->photos().size(), 1u);
  // One photo while stitching: a cleared hint asks for the green frame.
  EXPECT_EQ(screen->labels().error, "Move the camera until the frame turns green.");
  EXPECT_EQ(screen->labels().hint, "1 image(s) taken");
  EXPECT_TRUE(screen->labels().errorVisible && screen->labels().hintVisible);

  // A text may hold the label for up to a second against one of lower priority, so time moves on
  // before each new answer.
  advance(1.0);
  screen->success(trackAnswer(true, true, 39));
  EXPECT_EQ(screen->labels().error,
            "Insufficient overlap with previous image. Adjust camera until the pane turns green");
  advance(1.0);
  // No valid hint after a photo: the distance hint, and no shot.
  screen->success(trackAnswer(false, false, 0));
  EXPECT_EQ(screen->labels().error, "Too far away from the previous image. Return to previous camera position");
  EXPECT_FALSE(screen->isCVPass());
  EXPECT_TRUE(screen->hintBox().points.empty());
  EXPECT_FALSE(screen->buttons().take);
}

// A hint is accepted when its priority is at least that of the hint accepted before it, or when a
// full second has passed since that one. The 110 at 0.0 s therefore holds off 100 at 0.5 s and 99
// at 0.999 s, but gives way to 99 at 1.0 s. Refused hints don't restart the second: it is still
// counted from 0.0, not from 0.5.
TEST_F(PhotoScreenModelTest, HintPriorityGateHoldsAHigherHintForOneSecond) {
  const auto screen = makeScreen(singlePhotoConfig());
  const struct {
    double at;  // seconds since the first step
    const char* text;
    int priority;
    bool shown;
  } steps[] = {
      {0.0, "engine error", 110, true},     {0.5, "still", 100, false},
      {0.999, "overlap", 99, false},        {1.0, "overlap at 1 s", 99, true},
      {1.2, "tilt", 101, true},             {1.5, "still again", 100, false},
      {2.2, "still at 1 s", 100, true},     {2.3, "same priority", 100, true},
      {2.4, "", 100, true},                 {2.5, "overlap", 99, false},
  };
  double now = 0;
  std::string shown;
  for (const auto& step : steps) {
    // The table holds times since the first step while advance takes a distance, so the third step
    // moves on by 0.999 - 0.5 = 0.499 s.
    advance(step.at - now);
    now = step.at;
    screen->updateHintLabel(step.text, step.priority, true);
    // A refused step leaves this text as it was, and the label must then still show the earlier
    // hint.
    if (step.shown) shown = step.text;
    // The empty text at 2.4 s is accepted like any other of its priority and brings back the
    // default prompt. It also holds the gate: the 99 at 2.5 s comes only 0.1 s later and must not
    // replace the prompt.
    if (shown.empty()) {
      EXPECT_FALSE(screen->labels().errorVisible) << step.at;
      EXPECT_EQ(screen->labels().hint, "Please shoot") << step.at;
      EXPECT_TRUE(screen->labels().hintVisible) << step.at;
    } else {
      EXPECT_EQ(screen->labels().error, shown) << step.at;
      EXPECT_TRUE(screen->labels().errorVisible) << step.at;
    }
  }
  // A plain hint goes to the hint line and hides the error line.
  advance(2.0);
  screen->updateHintLabel("plain", 100, false);
  EXPECT_EQ(screen->labels().hint, "plain");
  EXPECT_TRUE(screen->labels().hintVisible);
  EXPECT_FALSE(screen->labels().errorVisible);
  // While the tilt guide shows, a cleared hint hides the hint line too.
  view->tiltGuideHidden = false;
  // This passes without a wait because it has the same priority, 100, as the plain hint just
  // before it.
  screen->updateHintLabel("", 100, true);
  EXPECT_FALSE(screen->labels().hintVisible);
  EXPECT_FALSE(screen->labels().errorVisible);
  // No time has passed since the cleared hint of priority 100, so this text shows only because its
  // own priority is not lower.
  screen->tiltGuideMoved(true);
  EXPECT_EQ(screen->labels().error, "Please follow the animation to change the phone status");
  advance(1.0);
  screen->tiltGuideMoved(false);
  EXPECT_EQ(screen->labels().error, "Hold the camera vertically");
}

// The configured maximum of 60 keeps the take open at 50 photos, so the text seen there comes from
// a limit of its own and not from the configuration.
TEST_F(PhotoScreenModelTest, FiftyPhotosNameTheMaximumWhateverTheConfigurationSays) {
  CameraConfig config = singlePhotoConfig();
  config.stitchingMaxCount = 60;
  const auto screen = makeScreen(config);
  screen->stable();
  // Both sides of the border are checked: at 49 photos the hint line still counts, and at 50 the
  // error line takes its place.
  for (int i = 0; i < 49; ++i) takeSinglePhoto(*screen);
  EXPECT_EQ(screen->labels().hint, "49 image(s) taken");
  takeSinglePhoto(*screen);
  ASSERT_EQ(screen->photos().size(), 50u);
  EXPECT_EQ(screen->labels().error, "Maximum number of images allowed in one task: 50");
  EXPECT_TRUE(screen->labels().errorVisible);
  EXPECT_FALSE(screen->labels().hintVisible);
}

// Follows a whole series from load to finish. The price-tag mask turns stitching off a moment
// after load, and from then on photos are kept without the engine.
TEST_F(PhotoScreenModelTest, SinglePhotoSeriesUnderAPriceTagMask) {
  CameraConfig config;
  config.maskStyle = 3;
  const auto screen = makeScreen(config);
  EXPECT_TRUE(screen->isStitch());
  // The mask is due 0.1 s after load. At 99 ms nothing has been asked of the view; the last
  // millisecond brings the mask, and stitching is off by then.
  advance(0.099);
  EXPECT_TRUE(view->masks.empty());
  advance(0.001);
  EXPECT_EQ(view->masks, std::vector<std::int64_t>{3});
  EXPECT_FALSE(screen->isStitch());

  // Stability alone opens the take: no engine answer is waited for.
  EXPECT_FALSE(screen->buttons().take);
  screen->stable();
  EXPECT_TRUE(screen->buttons().take);
  deliver(*screen, plainFrame());  // a tracked frame goes nowhere
  // The button state and the kind of frame the model expects are separate: the model stays in
  // track until startClicked, although the take is already open.
  EXPECT_EQ(screen->cvType(), CVHandlerType::track);

  const cv::Mat first = plainFrame(10, 200, 30);
  screen->startClicked();
  EXPECT_FALSE(screen->buttons().take);
  EXPECT_EQ(screen->cvType(), CVHandlerType::take);
  deliver(*screen, first, true);
  // The host hears of the photo with the delivery itself, before the animation has ended; only the
  // strip and the buttons wait for the animation.
  ASSERT_EQ(photoCalls.size(), 1u);
  EXPECT_TRUE(photoCalls[0].kept);
  EXPECT_EQ(photoCalls[0].count, 1);
  // The first photo has no predecessor, so its pair runs from -1 to 0. The backslashes are literal
  // inside a raw string: the text the host receives has its quotes escaped.
  EXPECT_EQ(photoCalls[0].pair,
            R"({\"image1Index\":-1, \"image2Index\":0,\"pixelCorrespondence\":[],\"homography\":[1, 0, 0, 1, 0, 0, 1, 0, 0],\"retryHomo\":0})");
  EXPECT_TRUE(std::regex_match(photoCalls[0].photoId, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  // The colours are in B, G, R order, as given to plainFrame; the conversion in deliver drops only
  // the alpha channel.
  EXPECT_EQ(photoCalls[0].image.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 200, 30));
  EXPECT_TRUE(screen->previewStripImage().empty()) << "the strip waits for the take animation";
  EXPECT_FALSE(screen->buttons().take);
  advance(0.5);
  EXPECT_EQ(screen->previewStripImage().at<cv::Vec3b>(0, 0), cv::Vec3b(10, 200, 30));
  EXPECT_TRUE(screen->buttons().take);
  EXPECT_TRUE(screen->buttons().finish);
  EXPECT_EQ(screen->labels().hint, "1 image(s) taken");

  takeSinglePhoto(*screen, plainFrame(70, 80, 90));
  ASSERT_EQ(photoCalls.size(), 2u);
  EXPECT_EQ(photoCalls[1].count, 2);
  // Each later photo is paired with the one before it, here 0 with 1.
  EXPECT_EQ(photoCalls[1].pair,
            R"({\"image1Index\":0, \"image2Index\":1,\"pixelCorrespondence\":[],\"homography\":[1, 0, 0, 1, 0, 0, 1, 0, 0],\"retryHomo\":0})");
  for (const auto& photo : screen->photos()) {
    EXPECT_EQ(photo.homography, (std::vector<double>{1, 0, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(photo.pixelCor, std::vector<double>{});
    EXPECT_TRUE(photo.path.ends_with("com.quennet.vantelleSDK/" + photo.id + ".jpg")) << photo.path;
  }

  screen->finishClicked();
  ASSERT_EQ(endCalls.size(), 1u);
  EXPECT_EQ(endCalls[0].photos.size(), 2u);
  // Without stitching the panorama is simply the last photo, so its colour is that of the second
  // shot and not of the first.
  EXPECT_EQ(endCalls[0].panorama.at<cv::Vec3b>(0, 0), cv::Vec3b(70, 80, 90));
  const auto record = vantelle::decodeModelStitchInfo(endCalls[0].info);
  ASSERT_TRUE(record.value) << record.error;
  EXPECT_EQ(record.value->stitchingInfoVersion, 0);
  EXPECT_EQ(record.value->bestPov, 1);
  // Two photos make one pair in the record: the entry with index -1 that came with the first photo
  // isn't part of it.
  ASSERT_EQ(record.value->pair.size(), 1u);
  EXPECT_EQ(record.value->pair[0].homography, (std::vector<float>{1, 0, 0, 1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(reportsOf("SDK_UI"), (std::vector<std::string>{"ClassicStitch takeImage", "ClassicStitch takeImage",
                                                           "ClassicStitch finished"}));
}

// The minimum of 4 lies above the maximum of 3, so one series of three photos runs into both
// refusals.
TEST_F(PhotoScreenModelTest, MaximumRefusesTheFourthTakeAndMinimumTheEarlyFinish) {
  CameraConfig config = singlePhotoConfig();
  config.stitchingMaxCount = 3;
  config.stitchingMinCount = 4;
  const auto screen = makeScreen(config);
  screen->stable();
  for (int i = 0; i < 3; ++i) takeSinglePhoto(*screen);
  ASSERT_EQ(screen->photos().size(), 3u);

  // The refusal comes before anything of a take has begun. The model stays in track and the view
  // still has the three animations of the kept photos; a model left in take would treat the next
  // artwork as a shot.
  screen->startClicked();
  ASSERT_EQ(view->alerts.size(), 1u);
  EXPECT_EQ(view->alerts[0].message, "At most 3 images can be taken in one task.");
  // Neither a title nor a left button is set, so OK is the only choice.
  EXPECT_FALSE(view->alerts[0].title);
  EXPECT_FALSE(view->alerts[0].left);
  ASSERT_TRUE(view->alerts[0].right);
  EXPECT_EQ(view->alerts[0].right->title, "OK");
  EXPECT_TRUE(view->alerts[0].right->isBlue);
  EXPECT_EQ(screen->cvType(), CVHandlerType::track);
  EXPECT_EQ(view->animatedImages.size(), 3u);

  screen->finishClicked();
  ASSERT_EQ(view->alerts.size(), 2u);
  EXPECT_EQ(view->alerts[1].message, "Take at least 4 images before finishing.");
  EXPECT_TRUE(endCalls.empty());
  EXPECT_EQ(screen->cvType(), CVHandlerType::track);
}

// Undo has two steps: the click puts the model into retake, and the next delivered frame carries
// the withdrawal out. A click is ignored while there is no photo and while a take animation runs.
TEST_F(PhotoScreenModelTest, UndoWithdrawsTheLastPhotoAndEmptiesTheStrip) {
  const auto screen = makeScreen(singlePhotoConfig());
  screen->stable();
  screen->retakeClicked();  // nothing to undo
  EXPECT_EQ(screen->cvType(), CVHandlerType::track);
  takeSinglePhoto(*screen);
  screen->startClicked();
  // Time isn't advanced after this delivery, which leaves the animation running for the click that
  // follows.
  deliver(*screen, plainFrame(), true);
  screen->retakeClicked();  // the take animation still runs
  EXPECT_EQ(screen->cvType(), CVHandlerType::track);
  advance(0.5);
  ASSERT_EQ(screen->photos().size(), 2u);
  // The id is saved now because the photo will be gone from the list when the callback is checked.
  const std::string second = screen->photos()[1].id;

  screen->retakeClicked();
  EXPECT_EQ(screen->cvType(), CVHandlerType::retake);
  // All three buttons stay closed between the click and the frame, so no second action can start
  // on a series about to change.
  EXPECT_FALSE(screen->buttons().take || screen->buttons().finish || screen->buttons().retake);
  // The colour of this frame plays no part; its arrival is what completes the undo.
  deliver(*screen, plainFrame(0, 0, 255));
  // Two takes and one withdrawal make three calls. A withdrawal has no image, no pair and a count
  // of 0 although one photo remains, so the host has to find the photo by its id.
  ASSERT_EQ(photoCalls.size(), 3u);
  EXPECT_FALSE(photoCalls[2].kept);
  EXPECT_TRUE(photoCalls[2].image.empty());
  EXPECT_EQ(photoCalls[2].count, 0);
  EXPECT_EQ(photoCalls[2].pair, "");
  EXPECT_EQ(photoCalls[2].photoId, second);
  EXPECT_EQ(screen->photos().size(), 1u);
  EXPECT_EQ(screen->cvType(), CVHandlerType::track);
  EXPECT_FALSE(screen->previewStripImage().empty());

  // The second undo removes the last photo, and with it the strip image and the right to finish.
  screen->retakeClicked();
  deliver(*screen, plainFrame());
  EXPECT_TRUE(screen->photos().empty());
  EXPECT_TRUE(screen->previewStripImage().empty());
  EXPECT_FALSE(screen->buttons().finish);
  EXPECT_EQ(reportsOf("SDK_UI").back(), "ClassicStitch retake");
}

// The two halves use separate screens but share the fixture's records, so these are cleared in
// between and the second half counts from zero.
TEST_F(PhotoScreenModelTest, CancelWithoutPhotosClosesAtOnceWithPhotosAsks) {
  {
    const auto screen = makeScreen(singlePhotoConfig());
    screen->cancelClicked();
    EXPECT_TRUE(view->alerts.empty());
    ASSERT_EQ(closeNotifications.size(), 1u);
    // The data field is a string that holds JSON, not a JSON array, so an empty list arrives as
    // the two characters [].
    EXPECT_EQ(closeNotifications[0], (nlohmann::json{{"key", "CloseCallback"}, {"data", "[]"}}));
    // This expects one call with an empty list of paths, which is not the same as no call.
    EXPECT_EQ(cancelCalls, std::vector<std::vector<std::string>>{{}});
  }
  closeNotifications.clear();
  cancelCalls.clear();
  const auto screen = makeScreen(singlePhotoConfig());
  screen->stable();
  takeSinglePhoto(*screen);
  takeSinglePhoto(*screen);
  screen->cancelClicked();
  ASSERT_EQ(view->alerts.size(), 1u);
  // The reference points into view->alerts, so no further alert may be recorded while it is in
  // use.
  const auto& alert = view->alerts[0];
  EXPECT_EQ(alert.message, "Leave this task? The images taken will be discarded.");
  ASSERT_TRUE(alert.left && alert.right);
  EXPECT_EQ(alert.left->title, "No");
  EXPECT_FALSE(alert.left->isBlue);
  // No has no action of its own, so choosing it leaves the series as it is.
  EXPECT_FALSE(alert.left->action);
  EXPECT_EQ(alert.right->title, "Yes");
  EXPECT_TRUE(alert.right->isBlue);
  EXPECT_TRUE(closeNotifications.empty());
  alert.right->action();
  const std::vector<std::string> paths{screen->photos()[0].path, screen->photos()[1].path};
  ASSERT_EQ(closeNotifications.size(), 1u);
  const std::string data = closeNotifications[0]["data"];
  // Every slash in the text must be escaped, so a path /a/b appears as \/a\/b. Looking one
  // character back stays in range because the text begins with a bracket. Parsing afterwards turns
  // the escapes back into the plain paths.
  for (std::size_t at = data.find('/'); at != std::string::npos; at = data.find('/', at + 1)) {
    EXPECT_EQ(data[at - 1], '\\') << data;
  }
  EXPECT_EQ(nlohmann::json::parse(data), nlohmann::json(paths));
  EXPECT_EQ(cancelCalls, std::vector<std::vector<std::string>>{paths});
}

// Covers the life of a countdown: it appears with a positive time, ignores unusable payloads, and
// at zero hides and offers one end alert.
TEST_F(PhotoScreenModelTest, CountdownPayloads) {
  const auto screen = makeScreen(singlePhotoConfig());
  auto& centre = platform::NotificationCenter::shared();
  // Posts from the test's own thread take effect before the call returns, which is why the checks
  // below follow without a drain.
  const auto post = [&](nlohmann::json userInfo) {
    centre.post({vantelle::NotificationNames::countdown, nullptr, std::move(userInfo)});
  };
  post({{"countdownTime", 0}});  // hidden: nothing
  EXPECT_TRUE(view->countdownEnds.empty());
  post({{"countdownTime", 30}});
  EXPECT_TRUE(screen->isCountdownShown());
  EXPECT_EQ(screen->countdownTime(), 30);
  // In turn a negative number, a number as text, a fraction, a payload without the key and no
  // payload at all; the running countdown must keep its 30.
  for (const auto& ignored : {nlohmann::json{{"countdownTime", -2}}, nlohmann::json{{"countdownTime", "0"}},
                              nlohmann::json{{"countdownTime", 0.5}}, nlohmann::json{{"other", 0}}, nlohmann::json()}) {
    post(ignored);
    EXPECT_TRUE(screen->isCountdownShown()) << ignored;
    EXPECT_EQ(screen->countdownTime(), 30) << ignored;
  }
  // From the host's own thread: the work waits for the main queue.
  std::thread([&] { post({{"countdownTime", 12}}); }).join();
  EXPECT_EQ(screen->countdownTime(), 30);
  queues->drain();
  EXPECT_EQ(screen->countdownTime(), 12);

  post({{"countdownTime", 0}});
  EXPECT_FALSE(screen->isCountdownShown());
  ASSERT_EQ(view->countdownEnds.size(), 1u);
  EXPECT_EQ(view->countdownEnds[0].title, "Time is up for this task.");
  EXPECT_EQ(view->countdownEnds[0].actionTitle, "OK");
  post({{"countdownTime", 0}});
  EXPECT_EQ(view->countdownEnds.size(), 1u) << "the end alert opens once";
  EXPECT_TRUE(closeNotifications.empty());
  // Reaching zero only opens the alert. The close notification and the end call, with no photos
  // and an empty record, wait for its button.
  view->countdownEnds[0].action();
  EXPECT_EQ(closeNotifications, (std::vector<nlohmann::json>{{{"key", "timeoutExit"}}}));
  ASSERT_EQ(endCalls.size(), 1u);
  EXPECT_TRUE(endCalls[0].photos.empty());
  EXPECT_TRUE(endCalls[0].panorama.empty());
  EXPECT_EQ(endCalls[0].info, "");
}

// Takes three photos whose homographies are empty, not finite and finite, in that order. The
// record keeps only the pair between the second and third photo.
TEST_F(PhotoScreenModelTest, APairWithANonFiniteHomographyIsLeftOutOfTheFinishRecord) {
  const auto screen = makeScreen();
  screen->stable();
  screen->success(trackAnswer(true, true, 80));
  for (const auto& homography : {std::vector<double>{}, std::vector<double>{1, 0, std::nan(""), 0, 1, 0, 0, 0, 1},
                                 std::vector<double>{1, 0, 12.5, 0, 1, 0, 0, 0, 1}}) {
    screen->startClicked();
    screen->success(takeAnswer(homography));
    EXPECT_EQ(screen->cvType(), CVHandlerType::track);
  }
  ASSERT_EQ(screen->photos().size(), 3u);
  // The text for the single photo carries nan as it is. JSON has no such number, so the same pair
  // in the finish record would make that record unreadable.
  EXPECT_NE(photoCalls[1].pair.find("[1, 0, nan, 0, 1, 0, 0, 0, 1]"), std::string::npos) << photoCalls[1].pair;
  screen->finishClicked();
  ASSERT_EQ(endCalls.size(), 1u);
  const auto record = vantelle::decodeModelStitchInfo(endCalls[0].info);
  ASSERT_TRUE(record.value) << record.error << ": " << endCalls[0].info;
  // Pair 0-1 is dropped and 1-2 stays, so the entry at position 0 names image 2. Positions in this
  // list can't be used as photo numbers.
  ASSERT_EQ(record.value->pair.size(), 1u);
  EXPECT_EQ(record.value->pair[0].image2Index, 2);
  EXPECT_EQ(reportsOf("SDK_Error"),
            std::vector<std::string>{"ClassicStitch finish: pair 0-1 left out, its homography is not finite"});
}

TEST_F(PhotoScreenModelTest, EngineErrorsClearTheBoxBlockTheTakeAndReachTheHost) {
  const auto screen = makeScreen();
  screen->stable();
  screen->success(trackAnswer(true, true, 80));
  ASSERT_TRUE(screen->buttons().take);
  screen->catchedError("Error[-1008]: Poor image stitching quality. Please retake", -1008, CVHandlerType::track);
  EXPECT_EQ(screen->labels().error, "Error[-1008]: Poor image stitching quality. Please retake");
  EXPECT_TRUE(screen->hintBox().points.empty());
  EXPECT_EQ(screen->hintBox().color, (RgbColor{0, 0, 0, 0}));
  EXPECT_FALSE(screen->buttons().take);
  // This text is the distance hint the screen also shows by itself for an invalid answer. It isn't
  // passed to the host: the report list still holds only the -1008 error.
  screen->catchedError("Error[-1001]: Too far away from the previous image. Return to previous camera position", -1001,
                       CVHandlerType::track);
  EXPECT_EQ(reportsOf("SDK_Error"), std::vector<std::string>{"Error[-1008]: Poor image stitching quality. Please retake"});
  advance(1.0);
  screen->success(trackAnswer(true, true, 80));
  EXPECT_TRUE(screen->buttons().take) << "an answer allows the shot again";
}

TEST_F(PhotoScreenModelTest, LifecycleReportsAndThePanoramaView) {
  {
    // Leaving this block drops the test's reference. The deinit report expected afterwards shows
    // that no closure, timer or queued task still holds the screen.
    const auto screen = makeScreen(singlePhotoConfig());
    EXPECT_EQ(reportsOf("SDK_Lifecycle"), std::vector<std::string>{"ClassicStitchCamera init"});
    screen->didTap();
    EXPECT_TRUE(view->panoramas.empty()) << "an empty strip shows nothing";
    screen->stable();
    takeSinglePhoto(*screen);
    screen->didTap();
    ASSERT_EQ(view->panoramas.size(), 1u);
    // Comparing the data pointers shows that the view receives the pixels of the strip itself, not
    // a copy.
    EXPECT_EQ(view->panoramas[0].data, screen->previewStripImage().data);
  }
  EXPECT_EQ(reportsOf("SDK_Lifecycle"),
            (std::vector<std::string>{"ClassicStitchCamera init", "ClassicStitchCamera deinit"}));
}

// Runs the camera choice and a full start and stop once for each lens setting, on fake devices.
TEST_F(PhotoScreenModelTest, CameraChoiceStartAndStop) {
  using platform::CaptureDeviceType;
  const auto wide = platform::FakeCaptureDevice::standard(CaptureDeviceType::builtInWideAngleCamera, "wide");
  const auto ultraWide = platform::FakeCaptureDevice::standard(CaptureDeviceType::builtInUltraWideCamera, "ultraWide");
  // Discovery and motion source are replaced before a screen is made, because the screen picks its
  // camera and starts motion updates while it loads.
  const platform::ScopedCaptureDeviceDiscovery discovery(
      std::make_shared<platform::CaptureDeviceDiscovery>(std::vector<std::shared_ptr<platform::CaptureDevice>>{wide, ultraWide}));
  const platform::ScopedMotionSource motion(std::make_shared<platform::ScriptedMotionSource>());
  for (const bool wideAngle : {false, true}) {
    CameraConfig config;
    config.isClassicWideAngle = wideAngle;
    const auto screen = makeScreen(config);
    EXPECT_EQ(screen->camera()->camera(), wideAngle ? ultraWide : wide);
    // Motion is already active here, before startCamera; stopCamera below ends it together with
    // the session.
    EXPECT_TRUE(screen->motion()->motionManager().isDeviceMotionActive());
    screen->startCamera();
    // Starting and stopping are queued work, so the session changes state only when the queues are
    // drained.
    queues->drain();
    EXPECT_TRUE(screen->camera()->captureSession()->isRunning());
    // The preview is 16:9 across the screen's width (390 x 844 here).
    EXPECT_EQ(screen->camera()->previewArea(), cv::Rect2d(0, 0, 390, 390 * (16.0 / 9)));
    screen->stopCamera();
    queues->drain();
    EXPECT_FALSE(screen->camera()->captureSession()->isRunning());
    EXPECT_FALSE(screen->motion()->motionManager().isDeviceMotionActive());
  }
}

}  // namespace
}  // namespace photo_screen_test
