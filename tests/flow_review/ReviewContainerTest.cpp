// The review container over a stand-in flow screen: tabs, submit, cancel.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QLabel>
#include <QPointer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ReviewFiles.h"
#include "ReviewTest.h"
#include "StitchModules/Controllers/ProgressAlertView.h"
#include "StitchModules/Controllers/SegmentSwitchView.h"
#include "StitchModules/Controllers/StitchFlowEditController.h"
#include "StitchModules/Controllers/StitchFlowPuzzleController.h"
#include "StitchModules/Controllers/StitchFlowVideoController.h"
#include "Utils/LogReporter.h"
#include "Utils/NotificationNames.h"
#include "View/CustomAlertHelper.h"
#include "View/VideoPlayerView.h"
#include "foundation/TempFolder.h"
#include "platform/qt/Button.h"

namespace vantelle {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using Report = std::pair<std::string, std::string>;

// The root screen presents a stand-in flow screen, which presents the review of 6 keyframes and a
// recorded video.
class ReviewContainerTest : public review_test::ReviewTest {
 protected:
  using Screen = platform::Screen;

  // The recorded file is shared by the whole process and must stay unchanged, while quitting or
  // shooting again deletes the capture's video, so the test works on a copy. `writeCapture` stores
  // the video's path without creating the file.
  ReviewContainerTest() {
    fs::copy_file(review_test::recordedVideo(), folder / "video_recording.mp4");
    capture = review_test::writeCapture(folder.path(), 6, folder / "video_recording.mp4");
    // Both callbacks capture `this` but are registered with shared objects that outlive the
    // fixture, so the destructor has to take them off again.
    LogReporter::shared().setOnTaggedLog(
        [this](const std::string& tag, const std::string& message) { reports.emplace_back(tag, message); });
    submitObserver = platform::NotificationCenter::shared().addObserver(
        NotificationNames::flowStitchSubmit, nullptr, [this](const platform::Notification&) { ++submits; });
  }

  // Runs before the members are destroyed, so no late report or notification can reach `reports`
  // or `submits` once they are gone.
  ~ReviewContainerTest() override {
    LogReporter::shared().setOnTaggedLog({});
    platform::NotificationCenter::shared().removeObserver(submitObserver);
  }

  // Fills the model before the review is presented, since opening it already shows a tab. Call it
  // with nothing presented on `root`; the loop in the last test dismisses the stack before its
  // next round.
  void present(bool enableUploadVideo) {
    review->model().capture = capture;
    review->model().enableUploadVideo = enableUploadVideo;
    review->model().reshootCallBack = [this] { ++reshoots; };
    root->present(flowScreen, false);
    root->present(review, true);
    widget_test::settle();
  }

  static void postProgress(int current, int total) {
    platform::NotificationCenter::shared().post(
        {NotificationNames::imageProcessProgress, nullptr, {{"current", current}, {"total", total}}});
    widget_test::settle();
  }

  // The alert on screen: its message and button titles; empty when none.
  static std::vector<std::string> shownAlert() {
    // Settling first lets an alert that is closing go away; a mask that exists but is hidden
    // counts as no alert. The message comes first, so button `i` of the card is element `i + 1` of
    // the result.
    widget_test::settle();
    QWidget* mask = CustomAlertHelper::currentMask();
    if (!mask || !mask->isVisible()) return {};
    const auto* card = mask->findChild<AlertCard*>();
    std::vector<std::string> texts{card->messageLabel()->text().toStdString()};
    for (const platform::Button* button : card->buttons()) {
      texts.push_back(button->title(platform::Button::State::normal).toStdString());
    }
    return texts;
  }
  // Call it while an alert is shown: the mask and its card are used directly.
  void tapAlertButton(std::size_t index) {
    clickCentre(*CustomAlertHelper::currentMask()->findChild<AlertCard*>()->buttons().at(index));
  }

  void tapTab(int index) { clickCentre(*review->segmentView()->buttons().at(static_cast<std::size_t>(index))); }
  // The container holds the current tab as its first child; null when it has no child.
  Screen* shownTab() const { return review->children().empty() ? nullptr : review->children().front().get(); }

  int existing(const std::vector<std::string>& paths) const {
    int count = 0;
    for (const auto& path : paths) count += fs::exists(path);
    return count;
  }

  platform::test::TempFolder folder;
  FlowReviewCapture capture;
  std::shared_ptr<Screen> flowScreen = platform::makeScreen<Screen>();
  std::shared_ptr<StitchFlowEditController> review = platform::makeScreen<StitchFlowEditController>();
  std::vector<Report> reports;
  int submits = 0;
  int reshoots = 0;
  platform::ObserverToken submitObserver;
};

TEST_F(ReviewContainerTest, OpensOnTheImagesTab) {
  present(false);
  // An exact match: opening sends this one report and nothing else.
  EXPECT_THAT(reports, ElementsAre(Report("SDK_Lifecycle", "FlowStitch view results")));
  EXPECT_EQ(flowScreen->presentedScreen(), review.get());
  EXPECT_EQ(shownTab(), review->puzzleVC().get());
  EXPECT_EQ(review->segmentView()->selectedIndex(), 1);
  EXPECT_EQ(review->puzzleVC()->takeImages(), capture.takeImages);
  // Safe area 47 at the top and 34 at the bottom of 390 x 844.
  EXPECT_EQ(review->cancelButton()->geometry(), QRect(16, 67, 60, 30));
  // Mirrors the cancel button: 390 - 16 - 60 = 314.
  EXPECT_EQ(review->submitButton()->geometry(), QRect(314, 67, 60, 30));
  // Centred, (390 - 168) / 2 = 111, and ending at 802, which is 8 above the bottom safe area's
  // edge at 810.
  EXPECT_EQ(review->segmentView()->geometry(), QRect(111, 770, 168, 32));
  // Reaches from the buttons' lower edge, 67 + 30 = 97, to 760, which is 10 above the switch.
  EXPECT_EQ(review->puzzleVC()->view()->geometry(), QRect(0, 97, 390, 663));
  // Two items of 80 inside a margin of 4 make 168, so item 1 starts at 4 + 80 = 84.
  EXPECT_EQ(review->segmentView()->selectionView()->geometry(), QRect(84, 4, 80, 24));
  widget_test::saveScreenshot(*review->view(), "images_tab");
}

TEST_F(ReviewContainerTest, TheVideoTabIsRefusedEveryTimeWithoutPermission) {
  present(false);
  tapTab(1);
  EXPECT_TRUE(shownAlert().empty()) << "the selected item takes no tap";
  // The second round shows that a refusal leaves nothing behind that would let the next tap
  // through or drop the alert.
  for (int attempt = 0; attempt < 2; ++attempt) {
    tapTab(0);
    EXPECT_THAT(shownAlert(), ElementsAre("Video preview is not available for this task.", "OK"));
    if (attempt == 0) widget_test::saveScreenshot(*review->view(), "video_refused");
    tapAlertButton(0);
    EXPECT_TRUE(shownAlert().empty());
    EXPECT_EQ(review->segmentView()->selectedIndex(), 1);
    EXPECT_EQ(shownTab(), review->puzzleVC().get());
  }
}

TEST_F(ReviewContainerTest, WithPermissionTheTabsSwitchAndKeepTheirState) {
  present(true);
  // Selected before leaving the tab, so the check after coming back shows that the selection was
  // kept.
  review->puzzleVC()->didSelectItemAt(2);
  tapTab(0);
  EXPECT_TRUE(shownAlert().empty());
  EXPECT_EQ(review->segmentView()->selectedIndex(), 0);
  EXPECT_EQ(shownTab(), review->videoVC().get());
  EXPECT_EQ(review->videoVC()->view()->geometry(), QRect(0, 97, 390, 663));
  EXPECT_EQ(review->segmentView()->selectionView()->geometry(), QRect(4, 4, 80, 24));
  // The player loads in real time, so the label is polled; its 3 s are the 90 recorded frames at
  // 30 per second.
  ASSERT_TRUE(waitFor([&] { return review->videoVC()->timeLabel()->text() == "00:00 / 00:03"; }));
  EXPECT_TRUE(waitFor([&] { return !review->videoVC()->playerLayer()->videoRect().isEmpty(); }))
      << "the first frame shows before playing";
  widget_test::saveScreenshot(*review->view(), "video_tab");

  tapTab(1);
  EXPECT_EQ(shownTab(), review->puzzleVC().get());
  EXPECT_EQ(review->puzzleVC()->selectedIndexPath(), 2);
  EXPECT_FALSE(review->videoVC()->view()->isVisible());
}

TEST_F(ReviewContainerTest, SubmitWaitsBehindTheOverlayUntilTheLastKeyframe) {
  present(false);
  // Progress that comes before submit is remembered without showing the overlay; the 3/7 expected
  // after the tap comes from this post.
  postProgress(3, 7);
  EXPECT_EQ(review->progressAlert(), nullptr) << "no submit waits yet";
  clickCentre(*review->submitButton());
  EXPECT_THAT(reports, Contains(Report("SDK_UI", "FlowStitch finished")));
  ASSERT_NE(review->progressAlert(), nullptr);
  EXPECT_EQ(review->progressAlert()->messageLabel()->text(), "Processing images 3/7");
  EXPECT_EQ(review->progressAlert()->geometry(), review->view()->rect());
  widget_test::saveScreenshot(*review->view(), "progress_overlay");
  EXPECT_EQ(existing(capture.compressedImages), 0) << "the reduced copies go at once";
  EXPECT_EQ(existing(capture.takeImages), 6);

  // The click goes to the window at the button's position, where the overlay now covers the view,
  // so no cancel alert opens.
  clickCentre(*review->cancelButton());
  EXPECT_TRUE(shownAlert().empty()) << "the overlay takes the taps";
  postProgress(5, 7);
  EXPECT_EQ(review->progressAlert()->messageLabel()->text(), "Processing images 5/7");
  EXPECT_EQ(submits, 0);

  // A `QPointer` turns null when its widget is destroyed, which tells a removed overlay from one
  // the review has merely let go of.
  QPointer<ProgressAlertView> overlay = review->progressAlert();
  postProgress(7, 7);
  EXPECT_EQ(review->progressAlert(), nullptr);
  EXPECT_EQ(overlay, nullptr) << "faded out and removed";
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(root->presentedScreen(), nullptr) << "the whole stack is closed";
  // The full-size keyframes, the video and the panorama outlast the submit; the reduced copies
  // were the ones removed.
  EXPECT_EQ(existing(capture.takeImages), 6);
  EXPECT_TRUE(fs::exists(*capture.videoURL));
  EXPECT_TRUE(fs::exists(capture.panoramaPath));
}

TEST_F(ReviewContainerTest, SubmitBeforeAnyProgressClosesTheStackAtOnce) {
  present(false);
  // Without an earlier progress post there is nothing to wait for, so the overlay is skipped and
  // the submit goes out at once.
  clickCentre(*review->submitButton());
  EXPECT_EQ(review->progressAlert(), nullptr);
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(root->presentedScreen(), nullptr);
}

TEST_F(ReviewContainerTest, CancelsThirdButtonChangesNothing) {
  present(false);
  clickCentre(*review->cancelButton());
  EXPECT_THAT(shownAlert(), ElementsAre("Leave the results?", "Shoot again", "Quit", "Cancel"));
  widget_test::saveScreenshot(*review->view(), "cancel_alert");
  tapAlertButton(2);
  EXPECT_TRUE(shownAlert().empty());
  EXPECT_EQ(reshoots, 0);
  EXPECT_EQ(flowScreen->presentedScreen(), review.get());
  EXPECT_EQ(existing(capture.takeImages) + existing(capture.compressedImages), 12);
  EXPECT_TRUE(fs::exists(*capture.videoURL));
}

TEST_F(ReviewContainerTest, ShootingAgainClosesTheReviewAndQuittingTheStack) {
  // Both buttons run the reshoot callback and delete the keyframes and the video but not the
  // panorama. They differ in the report and in whether the flow screen stays presented.
  const struct {
    std::size_t button;
    const char* report;
    bool flowScreenStays;
  } cases[] = {{0, "FlowStitch redo", true}, {1, "FlowStitch quit", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    present(false);
    clickCentre(*review->cancelButton());
    tapAlertButton(c.button);
    EXPECT_EQ(reshoots, 1);
    EXPECT_THAT(reports, Contains(Report("SDK_UI", c.report)));
    EXPECT_EQ(flowScreen->presentedScreen(), nullptr);
    EXPECT_EQ(root->presentedScreen(), c.flowScreenStays ? flowScreen.get() : nullptr);
    EXPECT_EQ(existing(capture.takeImages) + existing(capture.compressedImages), 0);
    EXPECT_FALSE(fs::exists(*capture.videoURL));
    EXPECT_TRUE(fs::exists(capture.panoramaPath));

    // The next capture.
    root->dismiss(false);
    widget_test::settle();
    // `copy_file` throws when the target exists, so this step also relies on the review having
    // deleted the video.
    fs::copy_file(review_test::recordedVideo(), folder / "video_recording.mp4");
    capture = review_test::writeCapture(folder.path(), 6, folder / "video_recording.mp4");
    // The next round gets a new screen and a count from zero. `reports` is kept, which cannot
    // satisfy the next check because the two messages differ.
    review = platform::makeScreen<StitchFlowEditController>();
    reshoots = 0;
  }
}

}  // namespace
}  // namespace vantelle
