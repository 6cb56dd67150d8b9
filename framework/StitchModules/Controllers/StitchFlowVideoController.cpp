/*
 * Plays a local video in a rounded 9:16 box with a play button in the middle and a position and
 * duration label below. Loading the view builds the widgets first and then the player, which draws
 * into the box beneath the button. From there the player's state drives the rest: taps switch
 * between playing and paused, status changes reset the controls, and a repeating timer refreshes
 * the label. Without a video file there is no player, and the methods that can run then check for
 * that. Timers capture the controller directly, so they must be stopped before it goes.
 */
#include "StitchModules/Controllers/StitchFlowVideoController.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>

#include <QLabel>
#include <QPointer>
#include <QUrl>

#include "StitchModules/Views/CountdownView.h"
#include "Utils/Console.h"
#include "Utils/Constants.h"
#include "View/BundleImage.h"
#include "View/Fonts.h"
#include "View/VideoPlayerView.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/media/VideoRotation.h"
#include "platform/qt/Button.h"
#include "platform/qt/Gestures.h"
#include "platform/qt/HostWindow.h"
#include "platform/qt/Layer.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

constexpr double kBoxTop = 20;
constexpr double kLabelGap = 8;
constexpr int kButtonSide = 60;
constexpr auto kHideDelay = 3s;
constexpr auto kTimeLabelInterval = 500ms;

// Qt's default GStreamer backend shows nothing on Debian without further plugin packages, while its
// FFmpeg backend plays the recorder's H.264 files; a host's own choice stands. Read when the first
// player is made.
void pinMediaBackend() {
  // Qt reads the variable when it sets up its media backend, so this has to run before a
  // QMediaPlayer is constructed. call_once limits it to one run per process.
  static std::once_flag once;
  std::call_once(once, [] {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  });
}

// Takes milliseconds, as QMediaPlayer reports them, and returns seconds: 1500 becomes 1.5.
double milliseconds(qint64 value) { return static_cast<double>(value) / 1000.0; }

}  // namespace

// The narrower of two limits wins. For 390 x 844 with an inset of 34, 0.8 * 390 = 312 beats 642 *
// 9 / 16 = 361, giving a box about 555 high. At a height of 600 only 398 remain, so the width is
// about 224. When no room is left, the size is zero and not negative.
QSizeF videoBoxSize(double width, double height, double bottomInset) {
  // Room is left above the box and below it for the time label and the container's tab switch.
  const double boxWidth =
      std::max(0.0, std::min(0.8 * width, (height - kBoxTop - 30 - kLabelGap - bottomInset - 110) * 9 / 16));
  return {boxWidth, boxWidth * 16 / 9};
}

std::string StitchFlowVideoController::formatTime(double seconds) {
  // Infinity, NaN, zero and negative values all end here. The cap below keeps the conversion to
  // int within range, and that conversion drops the fraction: 61.9 counts as 61.
  if (!std::isfinite(seconds) || !(seconds > 0)) return "00:00";
  return countdownText(static_cast<int>(std::min(seconds, static_cast<double>(INT_MAX))));
}

// The timers go first, because their callbacks use this object and its widgets through a plain
// pointer.
StitchFlowVideoController::~StitchFlowVideoController() {
  hideButtonTimer_.invalidate();
  stopPeriodicObserver();
  cleanupPlayer();
}

// A new view takes the main screen's size, as on the phone, so the box is sized before the view is
// placed anywhere.
void StitchFlowVideoController::loadView() {
  auto* root = new QWidget;
  root->resize(static_cast<int>(Constants::mainWidth()), static_cast<int>(Constants::mainHeight()));
  setView(root);
}

void StitchFlowVideoController::viewDidLoad() {
  platform::Layer::of(*view()).setBackgroundColor(QColor(Qt::black));
  setupUI();
  setupPlayer();
}

void StitchFlowVideoController::setupUI() {
  QWidget& root = *view();
  const platform::HostWindow* window = platform::HostWindow::first();
  // Worked out once, here. Later layouts move the box but keep this size.
  boxSize_ = videoBoxSize(root.width(), root.height(), window ? window->safeAreaInsets().bottom() : 0);

  videoContainer_ = new QWidget(&root);
  auto& box = platform::Layer::of(*videoContainer_);
  box.setBackgroundColor(QColor(Qt::black));
  box.setCornerRadius(16);
  box.setMasksToBounds(true);
  new platform::TapRecognizer(*videoContainer_, [this](QPointF position) {
    // The button's own tap is the button's.
    if (playButton_->isVisible() && playButton_->geometry().contains(position.toPoint())) return;
    showPauseButtonAndAutoHide();
  });

  playButton_ = new platform::Button(videoContainer_);
  playButton_->setImage(bundleImage("play_pause"));
  QObject::connect(playButton_, &platform::Button::clicked, this, [this] { onPlayPause(); });

  timeLabel_ = new QLabel(&root);
  timeLabel_->setStyleSheet("color: white");
  timeLabel_->setFont(systemFont(14));
  timeLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The label needs its text before the layout below, which takes the label's height from its size
  // hint.
  setTimeText(0, 0);
  // Called directly to give the widgets their first geometry; it needs boxSize_, the button and
  // the label, so it comes last.
  viewDidLayoutSubviews();
}

void StitchFlowVideoController::setupPlayer() {
  std::error_code ec;
  // The error_code form makes a missing or unreadable path count as no file instead of throwing.
  if (!videoURL_ || !std::filesystem::is_regular_file(*videoURL_, ec)) return;
  pinMediaBackend();
  playerLayer_ = new VideoPlayerView(videoContainer_);
  playerLayer_->setDisplayRotation(platform::videoDisplayRotation(*videoURL_).value_or(0));
  playerLayer_->setGeometry(videoContainer_->rect());
  // The video view was created after the button and would cover it, so it is moved to the bottom
  // of the container.
  playerLayer_->lower();
  playerLayer_->show();
  player_ = new QMediaPlayer(this);
  player_->setVideoSink(playerLayer_->videoSink());
  // Connected before the source is set, so that no status change from loading is missed.
  QObject::connect(player_, &QMediaPlayer::mediaStatusChanged, this,
                   [this](QMediaPlayer::MediaStatus status) { mediaStatusChanged(status); });
  player_->setSource(QUrl::fromLocalFile(QString::fromStdString(videoURL_->string())));
  startPeriodicObserver();
}

void StitchFlowVideoController::mediaStatusChanged(QMediaPlayer::MediaStatus status) {
  switch (status) {
    case QMediaPlayer::LoadedMedia:
      // Paused rather than stopped, so that the first frame shows, as a loaded player shows it.
      if (player_->playbackState() == QMediaPlayer::StoppedState) player_->pause();
      // The reset runs in a later turn of the main executor. The QPointer guards against the
      // controller having been deleted by then.
      platform::mainExecutor()->post([self = QPointer<StitchFlowVideoController>(this)] {
        if (self) self->updateUIForReset();
      });
      break;
    case QMediaPlayer::EndOfMedia:
      onPlayEnd();
      break;
    case QMediaPlayer::InvalidMedia:
      printLine("播放器加载失败");
      break;
    default:
      break;
  }
}

void StitchFlowVideoController::viewDidLayoutSubviews() {
  // A layout can come before setupUI() has made the widgets. Once the container exists, the button
  // and label are there too.
  if (!videoContainer_) return;
  const QWidget& root = *view();
  const QRectF box(QPointF((root.width() - boxSize_.width()) / 2, kBoxTop), boxSize_);
  videoContainer_->setGeometry(box.toRect());
  if (playerLayer_) playerLayer_->setGeometry(videoContainer_->rect());
  QRect button(0, 0, kButtonSide, kButtonSide);
  button.moveCenter(videoContainer_->rect().center());
  playButton_->setGeometry(button);
  // bottom() is the last row inside the box, hence the + 1 before the gap.
  const int labelTop = videoContainer_->geometry().bottom() + 1 + static_cast<int>(kLabelGap);
  timeLabel_->setGeometry(0, labelTop, root.width(), timeLabel_->sizeHint().height());
}

void StitchFlowVideoController::viewWillDisappear(bool) { resetVideoPlayback(); }

void StitchFlowVideoController::showPauseButtonAndAutoHide() {
  playButton_->show();
  // A further tap stores a new timer in place of the earlier one, so the three seconds count from
  // the latest tap.
  hideButtonTimer_ = platform::Timer::once(*platform::mainExecutor(), kHideDelay, [this] { playButton_->hide(); });
}

void StitchFlowVideoController::onPlayPause() {
  if (!player_) return;
  // Paused and stopped both take the other branch, so a tap after the end plays again from the
  // start. The image is play_pause while playback is halted and play_start while it runs; the
  // latter is set on the hidden button, ready for a tap on the box to reveal it.
  if (player_->playbackState() == QMediaPlayer::PlayingState) {
    player_->pause();
    playButton_->setImage(bundleImage("play_pause"));
    playButton_->show();
  } else {
    player_->play();
    playButton_->hide();
    playButton_->setImage(bundleImage("play_start"));
  }
}

void StitchFlowVideoController::onPlayEnd() {
  // Pausing an ended player already rewinds it. A second seek would report the decoder's clock, which
  // may still be running on a busy machine, and leave the player a few milliseconds past the start.
  player_->pause();
  if (player_->position() != 0) player_->setPosition(0);
  playButton_->setImage(bundleImage("play_pause"));
  playButton_->show();
}

void StitchFlowVideoController::updateTimeLabel() {
  setTimeText(player_ ? milliseconds(player_->position()) : 0, durationSeconds());
}

void StitchFlowVideoController::updateUIForReset() {
  playButton_->setImage(bundleImage("play_pause"));
  playButton_->show();
  setTimeText(0, durationSeconds());
}

void StitchFlowVideoController::resetVideoPlayback() {
  // Only a playing video is rewound. One paused at 12 seconds keeps its place when the view
  // disappears.
  if (!player_ || player_->playbackState() != QMediaPlayer::PlayingState) return;
  player_->pause();
  player_->setPosition(0);
  updateUIForReset();
}

void StitchFlowVideoController::setTimeText(double position, double duration) {
  timeLabel_->setText(QString::fromStdString(formatTime(position) + " / " + formatTime(duration)));
}

double StitchFlowVideoController::durationSeconds() const { return player_ ? milliseconds(player_->duration()) : 0; }

void StitchFlowVideoController::startPeriodicObserver() {
  timeObserver_ = platform::Timer::repeating(*platform::mainExecutor(), kTimeLabelInterval, [this] { updateTimeLabel(); });
}

void StitchFlowVideoController::stopPeriodicObserver() { timeObserver_.invalidate(); }

// Does nothing on a second call, since player_ is null by then.
void StitchFlowVideoController::cleanupPlayer() {
  if (!player_) return;
  player_->pause();
  stopPeriodicObserver();
  // Cut off before the source is cleared, so that the status change this causes does not reach
  // mediaStatusChanged() during tear-down.
  QObject::disconnect(player_, nullptr, this, nullptr);
  player_->setSource(QUrl());
  // The player goes before the view, because it renders into the sink that the view provides.
  delete player_;
  player_ = nullptr;
  delete playerLayer_;
  playerLayer_ = nullptr;
}

}  // namespace vantelle
