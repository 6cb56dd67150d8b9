// The flow capture screen's alerts, host reports, zoom choices and keyframe handover, without widgets.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "StitchModules/Controllers/FlowCaptureAlerts.h"
#include "StitchModules/Controllers/FlowCaptureReports.h"
#include "StitchModules/Controllers/FlowZoomStrategy.h"
#include "StitchModules/Controllers/KeyframeHandover.h"
#include "StitchModules/Managers/CameraError.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/NotificationNames.h"
#include "Utils/NumberText.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"

namespace vantelle {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Action = FlowAlertAction;
using Warning = MotionMonitor::MotionWarningType;

// Alert texts are compared word for word, so the language is set before each test.
class FlowAlertTest : public ::testing::Test {
 protected:
  FlowAlertTest() { LocalizationHelper::shared().setLanguage(CameraSDKLanguage::English); }
};

const FlowAlertButton kQuit{"Quit", Action::quit};
const FlowAlertButton kRedo{"Shoot again", Action::redo};
const FlowAlertButton kViewResults{"View results", Action::viewResults};

TEST_F(FlowAlertTest, EngineAndKeyframeCodesPickTheirAlertsAndOthersNone) {
  const std::string failed = "Stitching failed. Please shoot again.";
  const std::string ended = "The recording has ended. You can view the results.";
  // 602 and 603 offer another shot because there is nothing to show. 606 and the duration limit
  // end a recording that can still be stitched, so their second button leads to the results.
  EXPECT_EQ(stitchingErrorAlert(602), (FlowAlert{"Error code 602", failed, kQuit, kRedo}));
  EXPECT_EQ(stitchingErrorAlert(603), (FlowAlert{"Error code 603", failed, kQuit, kRedo}));
  EXPECT_EQ(stitchingErrorAlert(606), (FlowAlert{"Error code 606", ended, kQuit, kViewResults}));
  EXPECT_EQ(maxDurationAlert(1004), (FlowAlert{"Error code 1004", ended, kQuit, kViewResults}));
  // The number 1004 is used twice: as a duration limit it offers the results, as a keyframe error
  // it means that no image is usable. The function called decides, not the number. The one button
  // says Quit but carries redoThenQuit, which also resets the capture.
  EXPECT_EQ(keyframesErrorAlert(1004),
            (FlowAlert{"Error code 1004", "No usable image was recorded. Please shoot again.", std::nullopt,
                       FlowAlertButton{"Quit", Action::redoThenQuit}}));
  // This alert has no title, so its code goes in front of the message instead.
  EXPECT_EQ(keyframesErrorAlert(1005),
            (FlowAlert{std::nullopt, "1005:Too few images were recorded. Please shoot again.", kQuit, kRedo}));
  EXPECT_EQ(timeoutAlert(),
            (FlowAlert{std::nullopt, "Stitching is taking too long. Please shoot again.", kQuit, kRedo}));
  // The neighbours of the handled codes are tried as well, so a range check in place of exact
  // codes would fail here. 605 gives no alert even though it is reported to the host.
  for (const int code : {0, 601, 604, 605, 607, -1}) EXPECT_EQ(stitchingErrorAlert(code), std::nullopt) << code;
  for (const int code : {1003, 1006, 602}) EXPECT_EQ(keyframesErrorAlert(code), std::nullopt) << code;
}

TEST_F(FlowAlertTest, CameraAlertFollowsTheCameraErrorCode) {
  const FlowAlertButton ok{"OK", Action::quit};
  const struct {
    platform::Error error;
    std::string message;
  } cases[] = {
      {makeError(CameraError::permissionDenied),
       "Camera access is turned off. Allow camera access in Settings to take photos."},
      {makeError(CameraError::noCameraAvailable), "No camera is available on this device."},
      {makeError(CameraError::configurationFailed), "The camera could not be started."},
      {makeError(CameraError::cannotAddInput), "The camera could not be started."},
      // The same code from another domain is not a camera error.
      {platform::Error{"RecordingManager", 0, "x"}, "The camera could not be started."},
  };
  // Every camera alert has a single button in the second slot, labelled OK but quitting, since
  // there is no capture to go on with.
  for (const auto& c : cases)
    EXPECT_EQ(cameraErrorAlert(c.error), (FlowAlert{"Error", c.message, std::nullopt, ok})) << c.error.domain;
}

TEST_F(FlowAlertTest, MotionLimitsRaiseCodedAlertsAndHintsNone) {
  EXPECT_EQ(motionAlert(Warning::pitchExceeded(23.46, 20)),
            (FlowAlert{std::nullopt, "1002:The phone was tilted too far.", kQuit, kRedo}));
  // Pitch and roll share code 1002 and its text; speed has 1003. The reading and the limit do not
  // appear in the alert.
  EXPECT_EQ(motionAlert(Warning::rollExceeded(50, 45))->message, "1002:The phone was tilted too far.");
  EXPECT_EQ(motionAlert(Warning::tooFast(3, 2))->message, "1003:The phone was moved too fast.");
  EXPECT_EQ(motionAlert(Warning::pitchHint(32, 31.5)), std::nullopt);
  EXPECT_EQ(motionAlert(Warning::normal()), std::nullopt);
}

// Facts of a capture 12.7 s into recording on the telephoto lens, column at 2.0.
FlowReportFacts recordingFacts() {
  FlowReportFacts facts;
  facts.resolution = "1280x720";
  // The camera's zoom differs from the column's on purpose, so "1.1" or "2.0" in a report shows
  // which of the two it was taken from.
  facts.cameraZoom = 1.1f;
  facts.columnZoom = 2.0;
  facts.lens = LensType::telephoto;
  facts.phase = StitchFlowPhase::recording;
  // Not a whole number, so a report that cuts it to 12 can be told from one that writes "12.7",
  // and from one that rounds to 13.
  facts.recordingDuration = 12.7;
  facts.keyframeCount = 3;
  return facts;
}

// Turns the message into JSON so that a comparison covers the full set of fields: one too many
// fails just as one missing does.
nlohmann::json fields(const StitchingLog& log) { return toJson(log.message); }

TEST(FlowReportTest, EachReportCarriesExactlyItsFields) {
  const FlowReportFacts facts = recordingFacts();
  CompletionResult result;
  result.takeImages.assign(51, "k.jpg");
  // Whole numbers in the reports are cut, not rounded: 9.99 becomes 9, and the stitching time of
  // 1234.9 becomes 1234.
  result.recordingDuration = 9.99;
  result.stitchDuration = 1234.9;
  // The no keyframe and too few keyframes reports take the column's zoom, 2.0, and name the lens;
  // the others with a zoom take the camera's, 1.1. With no result, completion still reports zero
  // durations but leaves out the image count. A speed of 2.25 is written as "2.2" because it is an
  // exact tie, which goes to the even digit.
  const struct {
    StitchingLog log;
    StitchingLogEvent event;
    nlohmann::json fields;
  } cases[] = {
      {recordMaxDurationReachedReport(facts, 45), StitchingLogEvent::overRecord,
       {{"reason", "RECORD"}, {"threshold", 45.0}, {"value", "12.7"}, {"resolution", "1280x720"}, {"zoomRatio", "1.1"}}},
      {stitchCompletionReport(facts, result), StitchingLogEvent::success,
       {{"stitching", 1234}, {"recording", 9}, {"images", 51}, {"resolution", "1280x720"}, {"zoomRatio", "1.1"}}},
      {stitchCompletionReport(facts, std::nullopt), StitchingLogEvent::success,
       {{"stitching", 0}, {"recording", 0}, {"resolution", "1280x720"}, {"zoomRatio", "1.1"}}},
      {stitchImageQuantityExceedsReport(facts, result), StitchingLogEvent::excessiveImages,
       {{"recording", 9}, {"images", 51}, {"resolution", "1280x720"}, {"zoomRatio", "1.1"}}},
      {flowSDKCallbackAbnormalReport(facts, 605), StitchingLogEvent::failed,
       {{"reason", "605"}, {"resolution", "1280x720"}, {"zoomRatio", "1.1"}}},
      {stitchLongWaitReport(facts, 8000), StitchingLogEvent::longWait,
       {{"stitching", 8000}, {"recording", 12}, {"resolution", "1280x720"}, {"zoomRatio", "1.1"}}},
      {stitchTimeoutReport(facts, 30000), StitchingLogEvent::timeout,
       {{"stitching", 30000}, {"recording", 12}, {"resolution", "1280x720"}, {"zoomRatio", "1.1"}}},
      {lostConnectionWithNoKeyframeReport(facts), StitchingLogEvent::noKeyframe,
       {{"recording", 12}, {"resolution", "1280x720"}, {"camera", "telephoto"}, {"zoomRatio", "2.0"}}},
      {tooFewKeyframesReport(facts, 5), StitchingLogEvent::minKeyframe,
       {{"recording", 12},
        {"images", 3},
        {"stitchingMinCount", 5},
        {"resolution", "1280x720"},
        {"camera", "telephoto"},
        {"zoomRatio", "2.0"}}},
      {thermalStateHighReport(facts, ThermalMonitor::ThermalLevel::critical), StitchingLogEvent::overHeat,
       {{"recording", 12}, {"resolution", "1280x720"}, {"level", "CRITICAL"}, {"phase", "RECORDING"}, {"zoomRatio", "1.1"}}},
      {motionOverThresholdReport(Warning::pitchExceeded(23.46, 20)), StitchingLogEvent::aborted,
       {{"reason", "PITCH"}, {"threshold", 20.0}, {"value", "23.5"}}},
      {motionOverThresholdReport(Warning::rollExceeded(-45.04, 45)), StitchingLogEvent::aborted,
       {{"reason", "ROLL"}, {"threshold", 45.0}, {"value", "-45.0"}}},
      {motionOverThresholdReport(Warning::tooFast(2.25, 2)), StitchingLogEvent::aborted,
       {{"reason", "VELOCITY"}, {"threshold", 2.0}, {"value", "2.2"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.log.event, c.event) << rawValue(c.event);
    EXPECT_EQ(fields(c.log), c.fields) << rawValue(c.event);
  }
}

TEST(FlowReportTest, MissingCaptureAndCameraPartsLeaveTheirFieldsOut) {
  FlowReportFacts bare;  // no device, no column, no recording context
  // The default duration and lens still give "recording" 0 and "camera" wide. The resolution and
  // the column's zoom have no default to report, so their fields are absent.
  EXPECT_EQ(fields(lostConnectionWithNoKeyframeReport(bare)), (nlohmann::json{{"recording", 0}, {"camera", "wide"}}));
  EXPECT_EQ(fields(tooFewKeyframesReport(bare, 5)),
            (nlohmann::json{{"recording", 0}, {"stitchingMinCount", 5}, {"camera", "wide"}}));
  // The duration text is left out here instead of being sent as zero, while the camera's zoom
  // falls back to 1.0.
  EXPECT_EQ(fields(recordMaxDurationReachedReport(bare, 45)),
            (nlohmann::json{{"reason", "RECORD"}, {"threshold", 45.0}, {"zoomRatio", "1.0"}}));
  // Durations without an integer part leave their field out instead of a wrapped number.
  for (const double odd : {std::nan(""), std::numeric_limits<double>::infinity(), 1e19, -1e19}) {
    FlowReportFacts facts;
    facts.recordingDuration = odd;
    EXPECT_FALSE(fields(stitchLongWaitReport(facts, 1)).contains("recording")) << odd;
    CompletionResult result;
    result.stitchDuration = odd;
    EXPECT_FALSE(fields(stitchCompletionReport(facts, result)).contains("stitching")) << odd;
  }
  // The fraction is cut towards zero, so -0.9 gives 0 and not -1.
  EXPECT_EQ(wholePart(-0.9), 0);
  // This is 2^63 - 1024, the largest double below 2^63. It still fits, so the range check must not
  // turn it away.
  EXPECT_EQ(wholePart(9223372036854774784.0), 9223372036854774784);
}

TEST(FlowReportTest, CrashRecordIsCarriedWhole) {
  CrashReportInfo crash;
  crash.name = "SIGSEGV";
  crash.signal = 11;
  crash.zoomRatio = 2.0f;
  // The record is nested under its own key as one object, so its fields cannot collide with the
  // report's.
  EXPECT_EQ(fields(crashExceptionReport(crash)), (nlohmann::json{{"reason", "CRASH"}, {"crash", toJson(crash)}}));
  EXPECT_EQ(crashExceptionReport(crash).event, StitchingLogEvent::crashReport);
}

TEST(NumberTextTest, FloatsReadBackInTheirOwnPrecision) {
  EXPECT_EQ(floatText(1.1f), "1.1");
  // Widening 1.1f to double keeps the float's error, which the double's longer text then shows. A
  // float therefore has to be formatted as a float, or reports would carry these digits.
  EXPECT_EQ(doubleText(static_cast<double>(1.1f)), "1.100000023841858");
  EXPECT_EQ(floatText(0.5f), "0.5");
  // A whole number keeps its ".0", as the zoom ratios in the reports do.
  EXPECT_EQ(floatText(2.0f), "2.0");
  EXPECT_EQ(fixedText(23.46, 1), "23.5");
  EXPECT_EQ(fixedText(0.05, 1), "0.1");  // as printf rounds the binary value 0.05000000000000000277
  // Rounding to zero does not drop the sign.
  EXPECT_EQ(fixedText(-0.04, 1), "-0.0");
}

TEST(ZoomStrategyTest, DedicatedCameraWhenUsableElseTheWideCamera) {
  using Kind = ZoomStrategy::Kind;
  using Type = platform::CaptureDeviceType;
  // The facts are, in order: ultra wide usable, telephoto usable, wide camera current. A usable
  // dedicated camera is switched to at factor 1.0 with a name to go with it. Otherwise the wide
  // camera stands in at 0.5 or 2.0: the zoom is adjusted if it is already current, and the camera
  // is switched if not.
  const struct {
    ZoomType zoom;
    ZoomCameraFacts facts;
    ZoomStrategy expected;
  } cases[] = {
      {ZoomType::ultraWide, {true, false, true}, {Kind::switchCamera, Type::builtInUltraWideCamera, 1.0, "FlowStitch.ultraWideSelected"}},
      {ZoomType::ultraWide, {false, true, true}, {Kind::adjustZoom, Type::builtInWideAngleCamera, 0.5, {}}},
      {ZoomType::ultraWide, {false, true, false}, {Kind::switchCamera, Type::builtInWideAngleCamera, 0.5, {}}},
      {ZoomType::wide, {true, true, true}, {Kind::adjustZoom, Type::builtInWideAngleCamera, 1.0, {}}},
      {ZoomType::wide, {true, true, false}, {Kind::switchCamera, Type::builtInWideAngleCamera, 1.0, {}}},
      {ZoomType::telephoto, {false, true, true}, {Kind::switchCamera, Type::builtInTelephotoCamera, 1.0, "FlowStitch.telephotoSelected"}},
      {ZoomType::telephoto, {true, false, true}, {Kind::adjustZoom, Type::builtInWideAngleCamera, 2.0, {}}},
      {ZoomType::telephoto, {true, false, false}, {Kind::switchCamera, Type::builtInWideAngleCamera, 2.0, {}}},
  };
  // The failing row is printed as the zoom value followed by its three facts as 0 or 1.
  for (const auto& c : cases)
    EXPECT_EQ(determineZoomStrategy(c.zoom, c.facts), c.expected)
        << static_cast<int>(c.zoom) << c.facts.ultraWideUsable << c.facts.telephotoUsable << c.facts.wideIsCurrent;
}

// The handover on a virtual main queue, with every host call and progress notification written down.
class KeyframeHandoverTest : public ::testing::Test {
 protected:
  struct Photo {
    std::string path;
    std::int64_t index;
    std::string pairJson;
    std::string photoId;
    // Virtual time at which the host got the photo, so that the spacing can be compared exactly.
    platform::SteadyTime at;
  };

  KeyframeHandoverTest() {
    // The test has its own notification center, so progress from elsewhere cannot get in. The
    // observer captures this fixture and is removed in the destructor, before the vector it fills
    // goes away.
    observer = center.addObserver(NotificationNames::imageProcessProgress, this, [this](const platform::Notification& n) {
      progress.push_back(n.userInfo);
    });
  }
  ~KeyframeHandoverTest() override { center.removeObserver(observer); }

  std::shared_ptr<KeyframeHandover> start(std::vector<std::string> paths) {
    return KeyframeHandover::start(
        std::move(paths),
        [this](const std::string& path, std::int64_t index, const std::string& pair, const std::string& id) {
          // The clock is read inside the host's callback, so the time noted is that of delivery
          // and not of the start.
          photos.push_back({path, index, pair, id, queue->clock().now()});
        },
        this, center);
  }

  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>();
  // Must follow the queue it installs, and stays in force for the whole test unless a test puts a
  // scope of its own on top.
  platform::ScopedMainExecutor mainScope{queue};
  platform::NotificationCenter center;
  platform::ObserverToken observer;
  std::vector<Photo> photos;
  std::vector<nlohmann::json> progress;
};

TEST_F(KeyframeHandoverTest, HandsEachPhotoTwoTenthsApartWithProgress) {
  // Taken before the start, so a delay ahead of the first photo would show up in the offsets
  // below.
  const platform::SteadyTime t0 = queue->clock().now();
  auto handover = start({"a.jpg", "b.jpg", "c.jpg"});
  EXPECT_THAT(photos, IsEmpty()) << "the first photo goes on the next turn of the main queue";
  // This is the one reference the test holds. If the queued steps held the handover weakly, no
  // photo would arrive.
  handover.reset();  // the queued steps keep it alive
  queue->advance(std::chrono::seconds(5));
  ASSERT_EQ(photos.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(photos[i].index, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(photos[i].pairJson, "");
    // The offsets are multiples of the interval: 0, 0.2 and 0.4 s. The first photo has no delay of
    // its own beyond waiting for its turn on the queue.
    EXPECT_EQ(photos[i].at - t0, KeyframeHandover::kInterval * static_cast<int>(i));
    EXPECT_EQ(progress[i], (nlohmann::json{{"current", i + 1}, {"total", 3}}));
  }
  EXPECT_EQ(photos[2].path, "c.jpg");
  EXPECT_NE(photos[0].photoId, photos[1].photoId);
  EXPECT_NE(photos[1].photoId, photos[2].photoId);
  EXPECT_EQ(progress.size(), 3u);
  // No step is queued after the last photo, so the finished handover is not kept alive by the
  // queue.
  EXPECT_EQ(queue->pendingCount(), 0u);
}

TEST_F(KeyframeHandoverTest, StopEndsTheHandoverBeforeTheNextPhoto) {
  auto handover = start({"a.jpg", "b.jpg", "c.jpg"});
  queue->drain();
  // The first photo went out on drain and the second goes out now, which leaves the third waiting
  // when stop is called.
  queue->advance(KeyframeHandover::kInterval);
  handover->stop();
  queue->advance(std::chrono::seconds(5));
  ASSERT_EQ(photos.size(), 2u);
  // The handed list holds just the photos the host has received, so the stopped third one is
  // missing from it.
  EXPECT_THAT(handover->handed(), ElementsAre("a.jpg", "b.jpg"));
  EXPECT_FALSE(handover->isRunning());
}

TEST_F(KeyframeHandoverTest, AMainQueueDroppedMidwayTakesTheHandoverWithIt) {
  // Weak pointers watch both objects without keeping them alive, so expiry proves that nothing
  // else does either.
  std::weak_ptr<platform::ManualExecutor> dropped;
  std::weak_ptr<KeyframeHandover> handover;
  {
    const auto main = std::make_shared<platform::ManualExecutor>();
    // Covers the fixture's main executor until the block ends. It is destroyed before the local
    // queue pointer, so the queue's last reference goes at the closing brace.
    const platform::ScopedMainExecutor scope{main};
    handover = start({"a.jpg", "b.jpg"});
    main->drain();  // the first photo; the step for the second waits on the queue
    dropped = main;
  }
  // The queue owns the waiting step. If the step owned the queue in return, the two would keep
  // each other alive, and the handover with them.
  EXPECT_TRUE(dropped.expired()) << "the waiting step keeps the queue it sits on";
  EXPECT_TRUE(handover.expired());
  EXPECT_EQ(photos.size(), 1u);
}

TEST_F(KeyframeHandoverTest, AnEmptyListHandsNothing) {
  auto handover = start({});
  // With no paths there is no first step to hand out, so the host is not called and no progress
  // with a total of zero is sent.
  queue->advance(std::chrono::seconds(1));
  EXPECT_THAT(photos, IsEmpty());
  EXPECT_THAT(progress, IsEmpty());
}

}  // namespace
}  // namespace vantelle
