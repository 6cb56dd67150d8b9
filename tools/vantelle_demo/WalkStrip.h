#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace vantelle::demo {

// Where the replayed walk is.
struct WalkProgress {
  bool started = false;         // the walk was asked for
  double seconds = 0;           // its recording time so far
  std::optional<double> length;  // the recording's; none for a bare video file
};

// What the host shows of it: how much of the line is filled, a short text, and whether the person
// may walk it again (once it has ended).
struct WalkShown {
  double fraction = 0;  // 0 to 1
  std::string text;
  bool walkAgain = false;
};

WalkShown walkShown(const WalkProgress& progress);

// The phone's status bar as the demo host uses it while a capture runs: a thin line filling as the
// walk goes on, a short text ("walk ended" at its end) and "Walk again" (object name "walk again").
// It lies over the top edge of `window` (the window's top safe-area inset high), above whatever the
// window shows, and reads `progress` ten times a second; hidden while that gives none.
class WalkStrip final : public QWidget {
 public:
  WalkStrip(QWidget& window, std::function<std::optional<WalkProgress>()> progress, std::function<void()> walkAgain);

  // Reads the progress and shows it now.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<std::optional<WalkProgress>()> progress_;
  QLabel* text_ = nullptr;
  QPushButton* again_ = nullptr;
  QTimer* timer_ = nullptr;
  double fraction_ = 0;
};

// Tells `onTake` of each tap that reaches an enabled button named "take": the framework's shutter
// and record buttons carry that name for hosts' scripted runs, and the walk starts with the first.
// Watches every widget of the application while it lives.
class TakeWatcher final : public QObject {
 public:
  explicit TakeWatcher(std::function<void()> onTake);
  ~TakeWatcher() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> onTake_;
};

}  // namespace vantelle::demo
