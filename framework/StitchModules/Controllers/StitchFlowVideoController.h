#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QMediaPlayer>
#include <QSizeF>

#include "platform/dispatch/Timer.h"
#include "platform/qt/Screen.h"

class QLabel;

namespace platform {
class Button;
}

namespace vantelle {

class VideoPlayerView;

// The size of the video box for a view of `width` x `height` at load time above a bottom safe-area
// inset of `bottomInset`: 9:16, at most 0.8 of the width, and short enough to leave room for the
// time label and the tab switch below it.
QSizeF videoBoxSize(double width, double height, double bottomInset);

// The video tab of the flow review: plays the recording in a rounded 9:16 box with a play button in
// its middle and "current / total" time under it. Playback never starts by itself; the button hides
// while the video plays and comes back for 3 s when the video is tapped; at the end the video
// rewinds to the start and waits; leaving the tab while it plays stops and rewinds it. A missing
// file is no video: a black box, "00:00 / 00:00", and the button does nothing. Main thread only;
// its timers run on the main executor.
class StitchFlowVideoController final : public platform::Screen {
 public:
  StitchFlowVideoController() = default;
  // Stops the timers and releases the player.
  ~StitchFlowVideoController() override;

  // Set before the view loads.
  const std::optional<std::filesystem::path>& videoURL() const { return videoURL_; }
  void setVideoURL(std::optional<std::filesystem::path> url) { videoURL_ = std::move(url); }

  // Built with the view; the player and its view only when the video file exists.
  QMediaPlayer* player() const { return player_; }
  VideoPlayerView* playerLayer() const { return playerLayer_; }
  platform::Button* playButton() const { return playButton_; }
  QWidget* videoContainer() const { return videoContainer_; }
  QLabel* timeLabel() const { return timeLabel_; }
  // True while the button waits to hide after a tap on the video.
  bool isHideButtonTimerRunning() const { return hideButtonTimer_.isValid(); }

  // A tap on the video: shows the button and hides it again 3 s after the last tap.
  void showPauseButtonAndAutoHide();
  // The button: pauses a playing video and shows itself, or plays and hides itself.
  void onPlayPause();
  // The end of the video: back to the start, paused, the button shown.
  void onPlayEnd();
  // "current / total", every 0.5 s.
  void updateTimeLabel();

  // Seconds as minutes and seconds, "%02d:%02d" of the whole seconds (75.6 is "01:15", 6000
  // "100:00"); not a finite, non-negative number gives "00:00".
  static std::string formatTime(double seconds);

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

 private:
  void setupUI();
  void setupPlayer();
  void mediaStatusChanged(QMediaPlayer::MediaStatus status);
  void startPeriodicObserver();
  void stopPeriodicObserver();
  void cleanupPlayer();
  void resetVideoPlayback();
  void updateUIForReset();
  void setTimeText(double position, double duration);
  double durationSeconds() const;

  std::optional<std::filesystem::path> videoURL_;
  QMediaPlayer* player_ = nullptr;
  VideoPlayerView* playerLayer_ = nullptr;
  platform::Button* playButton_ = nullptr;
  QWidget* videoContainer_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  platform::Timer hideButtonTimer_;
  platform::Timer timeObserver_;  // the 0.5 s time label updates
  QSizeF boxSize_;                // fixed at load
};

}  // namespace vantelle
