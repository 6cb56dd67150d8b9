// The review container's decisions and the review's geometry and texts, without widgets.
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ReviewFiles.h"
#include "StitchModules/Controllers/FlowReviewModel.h"
#include "StitchModules/Controllers/SegmentSwitchView.h"
#include "StitchModules/Controllers/StitchFlowVideoController.h"
#include "Utils/LogReporter.h"
#include "Utils/NotificationNames.h"
#include "foundation/TempFolder.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"

namespace vantelle {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Report = std::pair<std::string, std::string>;

// Writes down what the model asks of its screen.
class RecordingDisplay final : public FlowReviewDisplay {
 public:
  std::vector<std::string> calls;

  void showProgress(std::int64_t current, std::int64_t total) override {
    calls.push_back("progress " + std::to_string(current) + "/" + std::to_string(total));
  }
  void hideProgress() override { calls.push_back("hide progress"); }
  void showTab(int index) override { calls.push_back("tab " + std::to_string(index)); }
  void refuseVideoTab() override { calls.push_back("refuse video"); }
  void dismissContainer() override { calls.push_back("dismiss container"); }
  void dismissStack() override { calls.push_back("dismiss stack"); }
};

// Every queue is one ManualExecutor; the capture's files lie in a fresh folder; reports and submit
// notifications are counted.
class FlowReviewModelTest : public ::testing::Test {
 protected:
  FlowReviewModelTest() {
    model->capture = review_test::writeCapture(folder.path(), 3, folder / "video_recording.mp4");
    platform::test::writeText(folder / "video_recording.mp4", "mp4");
    LogReporter::shared().setOnTaggedLog(
        [this](const std::string& tag, const std::string& message) { reports.emplace_back(tag, message); });
    submitObserver = platform::NotificationCenter::shared().addObserver(
        NotificationNames::flowStitchSubmit, nullptr, [this](const platform::Notification&) { ++submits; });
    model->startObservingProgress();
  }

  ~FlowReviewModelTest() override {
    LogReporter::shared().setOnTaggedLog({});
    platform::NotificationCenter::shared().removeObserver(submitObserver);
  }

  static void postProgress(nlohmann::json userInfo) {
    platform::NotificationCenter::shared().post({NotificationNames::imageProcessProgress, nullptr, std::move(userInfo)});
  }
  static void postProgress(int current, int total) { postProgress({{"current", current}, {"total", total}}); }

  bool exists(const std::string& path) const { return fs::exists(path); }

  std::shared_ptr<platform::ManualExecutor> queue = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope{queue};
  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(queue)};
  platform::test::TempFolder folder;
  RecordingDisplay display;
  std::shared_ptr<FlowReviewModel> model = FlowReviewModel::make(display);
  std::vector<Report> reports;
  int submits = 0;
  platform::ObserverToken submitObserver;
};

TEST_F(FlowReviewModelTest, ASubmitBeforeAnyProgressFinishesAtOnce) {
  model->submitTapped();
  EXPECT_THAT(display.calls, IsEmpty()) << "the check runs on the next turn of the main queue";
  EXPECT_THAT(reports, ElementsAre(Report("SDK_UI", "FlowStitch finished")));
  queue->drain();
  EXPECT_THAT(display.calls, ElementsAre("dismiss stack"));
  EXPECT_EQ(submits, 1);
  EXPECT_FALSE(model->isWaiting());
}

TEST_F(FlowReviewModelTest, ASubmitWaitsUntilTheLastKeyframeIsHandedOverAndFinishesOnce) {
  postProgress(3, 7);
  model->submitTapped();
  queue->drain();
  EXPECT_THAT(display.calls, ElementsAre("progress 3/7"));
  EXPECT_TRUE(model->isWaiting());
  for (int current = 4; current <= 6; ++current) {
    postProgress(current, 7);
    queue->drain();
  }
  EXPECT_THAT(display.calls, ElementsAre("progress 3/7", "progress 4/7", "progress 5/7", "progress 6/7"));
  EXPECT_EQ(submits, 0);

  postProgress(7, 7);
  EXPECT_EQ(model->processCurrent(), 7) << "stored at once";
  EXPECT_EQ(display.calls.size(), 4u) << "evaluated on a later turn";
  queue->drain();
  EXPECT_THAT(display.calls, ElementsAre("progress 3/7", "progress 4/7", "progress 5/7", "progress 6/7",
                                         "hide progress", "dismiss stack"));
  EXPECT_EQ(submits, 1);

  // A late notification, or a second tap while the stack closes, changes nothing.
  postProgress(7, 7);
  model->submitTapped();
  queue->drain();
  EXPECT_EQ(display.calls.size(), 6u);
  EXPECT_EQ(submits, 1);
}

TEST_F(FlowReviewModelTest, ProgressWithoutAWaitingSubmitOnlyStoresIntegerCounts) {
  postProgress(2, 5);
  const nlohmann::json ignored[] = {
      nullptr,
      {{"current", 3}},
      {{"total", 5}},
      {{"current", "3"}, {"total", 5}},
      {{"current", 3.0}, {"total", 5}},
      {{"current", 3}, {"total", true}},
      {{"current", 3}, {"total", nullptr}},
      nlohmann::json::array({3, 5}),
  };
  for (const auto& userInfo : ignored) postProgress(userInfo);
  queue->drain();
  EXPECT_EQ(model->processCurrent(), 2);
  EXPECT_EQ(model->processTotal(), 5);
  EXPECT_THAT(display.calls, IsEmpty());
  EXPECT_EQ(submits, 0);
}

TEST_F(FlowReviewModelTest, ASubmitDeletesTheReducedCopiesAtOnceEvenWhenItWaits) {
  postProgress(1, 3);
  model->submitTapped();
  queue->drain();
  ASSERT_TRUE(model->isWaiting());
  for (const auto& path : model->capture.compressedImages) EXPECT_FALSE(exists(path)) << path;
  for (const auto& path : model->capture.takeImages) EXPECT_TRUE(exists(path)) << path;
  EXPECT_TRUE(exists(model->capture.videoURL->string()));
  EXPECT_TRUE(exists(model->capture.panoramaPath));
}

TEST_F(FlowReviewModelTest, TheVideoTabOpensOnlyWhenTheVideoMayBeViewed) {
  const struct {
    bool enableUploadVideo;
    std::vector<std::string> calls;
  } cases[] = {
      {false, {"refuse video", "refuse video"}},
      {true, {"tab 0", "tab 1"}},
  };
  for (const auto& c : cases) {
    display.calls.clear();
    model->enableUploadVideo = c.enableUploadVideo;
    model->selectTab(0);
    model->selectTab(c.enableUploadVideo ? 1 : 0);
    EXPECT_EQ(display.calls, c.calls) << c.enableUploadVideo;
  }
}

TEST_F(FlowReviewModelTest, RedoAndQuitDeleteTheCaptureButNeverThePanorama) {
  const struct {
    void (FlowReviewModel::*answer)();
    Report report;
    std::string dismissal;
    std::vector<std::string> closures;
  } cases[] = {
      {&FlowReviewModel::redo, {"SDK_UI", "FlowStitch redo"}, "dismiss container", {"reshoot"}},
      {&FlowReviewModel::quit, {"SDK_UI", "FlowStitch quit"}, "dismiss stack", {"reshoot", "quit"}},
  };
  for (const auto& c : cases) {
    model->capture = review_test::writeCapture(folder.path(), 3, folder / "video_recording.mp4");
    platform::test::writeText(folder / "video_recording.mp4", "mp4");
    display.calls.clear();
    reports.clear();
    std::vector<std::string> closures;
    model->reshootCallBack = [&] { closures.push_back("reshoot"); };
    model->quitCallBack = [&] { closures.push_back("quit"); };
    ::testing::internal::CaptureStdout();
    (model.get()->*c.answer)();
    EXPECT_EQ(closures, c.closures);
    EXPECT_THAT(reports, ElementsAre(c.report));
    EXPECT_THAT(display.calls, ElementsAre(c.dismissal));
    queue->drain();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(console, HasSubstr("delete thumbnail success:3/failure:0\n"));
    EXPECT_THAT(console, HasSubstr("delete single image success:3/failure:0\n"));
    EXPECT_THAT(console, HasSubstr("delete flow video success:true\n"));
    for (const auto& path : model->capture.compressedImages) EXPECT_FALSE(exists(path)) << path;
    for (const auto& path : model->capture.takeImages) EXPECT_FALSE(exists(path)) << path;
    EXPECT_FALSE(exists(model->capture.videoURL->string()));
    EXPECT_TRUE(exists(model->capture.panoramaPath));
  }
}

TEST_F(FlowReviewModelTest, WithoutAVideoOrFilesTheConsoleReportsFailures) {
  model->capture = {std::nullopt, {(folder / "gone.jpg").string()}, {}, model->capture.panoramaPath};
  ::testing::internal::CaptureStdout();
  model->redo();
  queue->drain();
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(console, HasSubstr("delete thumbnail success:0/failure:0\n"));
  EXPECT_THAT(console, HasSubstr("delete single image success:0/failure:1\n"));
  EXPECT_THAT(console, HasSubstr("delete flow video success:false\n"));
  EXPECT_TRUE(exists(model->capture.panoramaPath));
}

TEST_F(FlowReviewModelTest, AModelGoneBeforeItsQueuedWorkRunsDoesNothingAndStopsObserving) {
  postProgress(1, 2);
  model->submitTapped();
  model.reset();
  queue->drain();
  postProgress(2, 2);
  queue->drain();
  EXPECT_THAT(display.calls, IsEmpty());
  EXPECT_EQ(submits, 0);
}

TEST(SegmentSwitchGeometryTest, ItemsSitSideBySideInsideAFourPointInset) {
  EXPECT_EQ(segmentItemFrame({168, 32}, 2, 0), QRectF(4, 4, 80, 24));
  EXPECT_EQ(segmentItemFrame({168, 32}, 2, 1), QRectF(84, 4, 80, 24));
  const double w = (200 - 8) / 3.0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(segmentItemFrame({200, 40}, 3, i), QRectF(4 + i * w, 4, w, 32)) << i;
}

TEST(VideoReviewTextTest, FormatTimeWritesWholeMinutesAndSeconds) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {75.6, "01:15"},
      {6000, "100:00"},
      {59.999, "00:59"},
      {3.0, "00:03"},
      {0, "00:00"},
      {std::nan(""), "00:00"},
      {std::numeric_limits<double>::infinity(), "00:00"},
      {-4, "00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(StitchFlowVideoController::formatTime(c.seconds), c.text) << c.seconds;
}

TEST(VideoReviewGeometryTest, TheBoxIsNineBySixteenWithinTheWidthAndTheRoomLeftBelow) {
  // 390 x 844 with a 34 pt home indicator: 0.8 of the width is the smaller bound.
  EXPECT_EQ(videoBoxSize(390, 844, 34), QSizeF(312, 312 * 16.0 / 9));
  // 375 x 667: the height bounds it, (667 - 168) * 9 / 16 wide.
  const double width = (667 - 168) * 9.0 / 16;
  EXPECT_EQ(videoBoxSize(375, 667, 0), QSizeF(width, width * 16 / 9));
  EXPECT_EQ(videoBoxSize(100, 100, 0), QSizeF(0, 0));
}

}  // namespace
}  // namespace vantelle
