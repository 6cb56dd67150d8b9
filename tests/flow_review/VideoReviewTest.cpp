// The video tab: a recording made by the flow recorder, played offscreen in real time.
#include <chrono>
#include <filesystem>
#include <string>

#include <QLabel>
#include <gtest/gtest.h>

#include "ReviewFiles.h"
#include "ReviewTest.h"
#include "StitchModules/Controllers/StitchFlowVideoController.h"
#include "View/BundleImage.h"
#include "View/VideoPlayerView.h"
#include "platform/media/VideoRotation.h"
#include "platform/qt/Button.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

class VideoReviewTest : public review_test::ReviewTest {
 protected:
  // The tab as a child of the root screen, filling its view.
  std::shared_ptr<StitchFlowVideoController> show(std::optional<std::filesystem::path> video) {
    auto tab = platform::makeScreen<StitchFlowVideoController>();
    tab->setVideoURL(std::move(video));
    root->addChild(tab);
    tab->view()->setParent(&rootView);
    tab->view()->setGeometry(rootView.rect());
    tab->view()->show();
    widget_test::settle();
    return tab;
  }

  static std::string label(const StitchFlowVideoController& tab) { return tab.timeLabel()->text().toStdString(); }
  static bool playing(const StitchFlowVideoController& tab) {
    return tab.player()->playbackState() == QMediaPlayer::PlayingState;
  }
};

// Red where the picture's upright top-left quarter is, blue elsewhere.
void expectRedTopLeftQuarter(const QImage& box, const QRectF& video) {
  const QColor topLeft = box.pixelColor((video.topLeft() + video.center()).toPoint() / 2);
  const QColor bottomRight = box.pixelColor((video.bottomRight() + video.center()).toPoint() / 2);
  EXPECT_GT(topLeft.red(), 180) << topLeft.name().toStdString();
  EXPECT_LT(topLeft.blue(), 80) << topLeft.name().toStdString();
  EXPECT_LT(bottomRight.red(), 80) << bottomRight.name().toStdString();
  EXPECT_GT(bottomRight.blue(), 180) << bottomRight.name().toStdString();
}

TEST_F(VideoReviewTest, PlaysPausesAndRewindsTheRecordingUpright) {
  const std::filesystem::path& video = review_test::recordedVideo();
  EXPECT_EQ(platform::videoDisplayRotation(video), -90.0);
  const auto tab = show(video);
  ASSERT_NE(tab->player(), nullptr);
  ASSERT_TRUE(waitFor([&] { return label(*tab) == "00:00 / 00:03"; })) << label(*tab);
  EXPECT_FALSE(playing(*tab));
  EXPECT_TRUE(tab->playButton()->isVisible());
  const QRect box = tab->videoContainer()->geometry();
  EXPECT_EQ(box.size(), QSize(312, 555));
  EXPECT_EQ(box.left(), (390 - 312) / 2);

  // Play: the button hides. A tap on the video brings it back; the button then pauses.
  clickCentre(*tab->playButton());
  EXPECT_TRUE(playing(*tab));
  EXPECT_FALSE(tab->playButton()->isVisible());
  EXPECT_EQ(tab->playButton()->image(platform::Button::State::normal), bundleImage("play_start"));
  ASSERT_TRUE(waitFor([&] { return tab->player()->position() >= 1200; }));
  clickAt(*tab->videoContainer(), {20, 20});
  EXPECT_TRUE(tab->playButton()->isVisible());
  EXPECT_TRUE(tab->isHideButtonTimerRunning());
  clickCentre(*tab->playButton());
  EXPECT_FALSE(playing(*tab));
  EXPECT_TRUE(tab->playButton()->isVisible());
  const qint64 pausedAt = tab->player()->position();
  waitFor([] { return false; }, 600ms);
  EXPECT_EQ(tab->player()->position(), pausedAt);
  // A loaded machine may pause it later than 1.2 s; the label shows whole seconds of where it paused.
  EXPECT_EQ(label(*tab), "00:0" + std::to_string(pausedAt / 1000) + " / 00:03") << pausedAt;
  widget_test::saveScreenshot(*tab->view(), "paused");
  expectRedTopLeftQuarter(tab->videoContainer()->grab().toImage(), tab->playerLayer()->videoRect());

  // The tap's timer hides the button although the video is paused.
  mainQueue->advance(3s);
  EXPECT_FALSE(tab->playButton()->isVisible());

  // To the end: back at the start, paused, the button shown, and it stays there.
  bool ended = false;
  QObject endWatch;  // ends the connection before `ended` goes: the player reports again when it is torn down
  QObject::connect(tab->player(), &QMediaPlayer::mediaStatusChanged, &endWatch, [&ended](QMediaPlayer::MediaStatus status) {
    ended = ended || status == QMediaPlayer::EndOfMedia;
  });
  tab->onPlayPause();
  ASSERT_TRUE(waitFor([&] { return ended; }));
  ASSERT_TRUE(waitFor([&] { return tab->player()->position() == 0; }));
  waitFor([] { return false; }, 700ms);
  EXPECT_FALSE(playing(*tab));
  EXPECT_EQ(tab->player()->position(), 0);
  EXPECT_TRUE(tab->playButton()->isVisible());
  EXPECT_EQ(label(*tab), "00:00 / 00:03");
  widget_test::saveScreenshot(*tab->view(), "ended");
}

TEST_F(VideoReviewTest, LeavingTheTabStopsAndRewindsOnlyWhilePlaying) {
  const auto tab = show(review_test::recordedVideo());
  ASSERT_TRUE(waitFor([&] { return label(*tab) == "00:00 / 00:03"; })) << label(*tab);

  tab->onPlayPause();
  ASSERT_TRUE(waitFor([&] { return tab->player()->position() >= 500; }));
  tab->removeFromParent();
  EXPECT_FALSE(playing(*tab));
  ASSERT_TRUE(waitFor([&] { return tab->player()->position() == 0; }));
  EXPECT_EQ(label(*tab), "00:00 / 00:03");

  root->addChild(tab);
  widget_test::settle();
  tab->onPlayPause();
  ASSERT_TRUE(waitFor([&] { return tab->player()->position() >= 500; }));
  tab->onPlayPause();
  const qint64 pausedAt = tab->player()->position();
  tab->removeFromParent();
  waitFor([] { return false; }, 300ms);
  EXPECT_EQ(tab->player()->position(), pausedAt);
}

TEST_F(VideoReviewTest, TheButtonHidesThreeSecondsAfterTheLastTapOnTheVideo) {
  const auto tab = show(review_test::recordedVideo());
  platform::Button& button = *tab->playButton();
  QWidget& box = *tab->videoContainer();
  clickCentre(button);
  ASSERT_TRUE(playing(*tab));
  ASSERT_FALSE(button.isVisible());
  clickAt(box, {20, 20});
  mainQueue->advance(2900ms);
  EXPECT_TRUE(button.isVisible());
  clickAt(box, {20, 20});  // starts the 3 s again
  mainQueue->advance(2900ms);
  EXPECT_TRUE(button.isVisible());
  mainQueue->advance(200ms);
  EXPECT_FALSE(button.isVisible());
  EXPECT_FALSE(tab->isHideButtonTimerRunning());

  // Paused within the 3 s: the timer still hides the button.
  clickAt(box, {20, 20});
  clickCentre(button);
  ASSERT_FALSE(playing(*tab));
  EXPECT_TRUE(button.isVisible());
  mainQueue->advance(3100ms);
  EXPECT_FALSE(button.isVisible());
}

TEST_F(VideoReviewTest, AMissingVideoIsNoVideo) {
  const auto tab = show(std::filesystem::path(::testing::TempDir()) / "never_written.mp4");
  EXPECT_EQ(tab->player(), nullptr);
  EXPECT_EQ(tab->playerLayer(), nullptr);
  mainQueue->advance(1s);
  EXPECT_EQ(label(*tab), "00:00 / 00:00");
  platform::Button& button = *tab->playButton();
  clickCentre(button);
  EXPECT_TRUE(button.isVisible());
  EXPECT_EQ(button.image(platform::Button::State::normal), bundleImage("play_pause"));
  widget_test::saveScreenshot(*tab->view(), "no_video");
  const QImage box = tab->videoContainer()->grab().toImage();
  EXPECT_TRUE(views_test::near(box.pixelColor(40, 40), Qt::black));
}

}  // namespace
}  // namespace vantelle
