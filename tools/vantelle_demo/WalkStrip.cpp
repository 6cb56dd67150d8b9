/*
 * Shows how far a replayed walk is in a strip across the top of the window, and notices taps on
 * the take button. A timer calls refresh(), which asks the progress callback, has walkShown() turn
 * the answer into a fraction, a text and a button state, and touches just the parts that differ.
 * paintEvent() draws from the fraction_ that refresh() stored. TakeWatcher works apart from the
 * strip, as an event filter on the application.
 */
#include "WalkStrip.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "Utils/NumberText.h"
#include "platform/qt/HostWindow.h"

namespace vantelle::demo {
namespace {

constexpr int kLine = 3;             // the progress line's height
constexpr int kLeastHeight = 24;     // when the window has no status bar of its own
constexpr int kRefreshMs = 100;

}  // namespace

WalkShown walkShown(const WalkProgress& progress) {
  if (!progress.started) return {0, "The walk starts with the first take or record", false};
  // Without a usable length there is no fraction to work out and no end to detect, so the line
  // stays empty and the walk cannot be offered again.
  if (!progress.length || *progress.length <= 0) return {0, "Walk: " + fixedText(progress.seconds, 1) + " s", false};
  if (progress.seconds >= *progress.length) return {1, "Walk ended", true};
  // 12.5 of 50 seconds fills 0.25 of the line. The end was dealt with above, so the clamp matters
  // for a negative time.
  return {std::clamp(progress.seconds / *progress.length, 0.0, 1.0),
          "Walk: " + fixedText(progress.seconds, 1) + " of " + fixedText(*progress.length, 1) + " s", false};
}

WalkStrip::WalkStrip(QWidget& window, std::function<std::optional<WalkProgress>()> progress,
                     std::function<void()> walkAgain)
    : QWidget(&window), progress_(std::move(progress)) {
  setObjectName(QStringLiteral("walk strip"));
  // Opaque, as a status bar is: nothing under it needs drawing again when it changes.
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* layout = new QHBoxLayout(this);
  // The bottom margin keeps the label and button clear of the progress line that paintEvent()
  // draws.
  layout->setContentsMargins(12, 0, 8, kLine);
  text_ = new QLabel(this);
  text_->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));
  layout->addWidget(text_, 1);
  again_ = new QPushButton(QStringLiteral("Walk again"), this);
  again_->setObjectName(QStringLiteral("walk again"));
  again_->setStyleSheet(QStringLiteral("font-size: 12px; padding: 2px 8px;"));
  layout->addWidget(again_);
  QObject::connect(again_, &QPushButton::clicked, this, [walkAgain = std::move(walkAgain)] {
    if (walkAgain) walkAgain();
  });
  timer_ = new QTimer(this);
  QObject::connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
  timer_->start(kRefreshMs);
  // Comes last because refresh() uses the label and the button.
  refresh();
}

void WalkStrip::refresh() {
  const auto progress = progress_ ? progress_() : std::nullopt;
  if (!progress) {
    // The timer runs on, so the strip returns once there is progress again.
    hide();
    return;
  }
  const QWidget& window = *parentWidget();
  const auto* host = dynamic_cast<const platform::HostWindow*>(&window);
  // With a top inset of 47 the strip is 47 high; in a window that is no HostWindow it is 24.
  const int height = std::max(kLeastHeight, host ? host->safeAreaInsets().top() : 0);
  const QRect place(0, 0, window.width(), height);
  if (geometry() != place) setGeometry(place);
  const WalkShown shown = walkShown(*progress);
  // Drawn only when it changes: what lies under it (a live camera preview) is costly to draw again.
  const int filled = static_cast<int>(shown.fraction * width() + 0.5);
  // Compared in whole pixels, before fraction_ is replaced: at 390 wide, 0.25 and 0.251 both fill
  // 98, and nothing is drawn.
  if (filled != static_cast<int>(fraction_ * width() + 0.5)) update(QRect(0, height - kLine, width(), kLine));
  fraction_ = shown.fraction;
  const QString text = QString::fromStdString(shown.text);
  if (text_->text() != text) text_->setText(text);
  // isHidden() tells the button's own state; isVisible() would also be false whenever the strip
  // itself is hidden.
  if (again_->isHidden() == shown.walkAgain) again_->setVisible(shown.walkAgain);
  if (!isVisible()) show();
  // Over the screens the capture presents after it.
  if (const auto siblings = window.children(); !siblings.isEmpty() && siblings.last() != this) raise();
}

void WalkStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The whole area must be filled, since an opaque widget gets no background from Qt.
  painter.fillRect(rect(), QColor(16, 18, 22));
  const QRect line(0, height() - kLine, width(), kLine);
  painter.fillRect(line, QColor(255, 255, 255, 60));
  // Rounded as in refresh(), or the line could change without a repaint being asked for.
  painter.fillRect(QRect(line.topLeft(), QSize(static_cast<int>(fraction_ * width() + 0.5), kLine)), QColor(0, 200, 120));
}

TakeWatcher::TakeWatcher(std::function<void()> onTake) : onTake_(std::move(onTake)) {
  // Needs the QApplication to exist, here and in the destructor.
  qApp->installEventFilter(this);
}

TakeWatcher::~TakeWatcher() { qApp->removeEventFilter(this); }

// Runs before the button gets the release, so isDown() still holds and onTake_ comes ahead of the
// button's own click handling. Returning false lets the event go on to the button.
bool TakeWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    // The filter also sees events sent to objects that are no buttons, such as the window; the
    // cast gives null for those.
    const auto* button = qobject_cast<QAbstractButton*>(watched);
    const auto* release = static_cast<QMouseEvent*>(event);
    // A tap: pressed on the button and let go over it.
    if (button && button->objectName() == QLatin1String("take") && button->isEnabled() && button->isDown() &&
        release->button() == Qt::LeftButton && button->rect().contains(release->position().toPoint()) && onTake_) {
      onTake_();
    }
  }
  return false;
}

}  // namespace vantelle::demo
