/*
 * Builds the demo's two pages from Qt widgets. StartPage makes its widgets when its view loads,
 * keeps pointers to those that change, and hands taps and appearances to the host through
 * callbacks. Its setters ask for view() first because those pointers are null until loading is
 * done. ResultPage works from its own fixed copy of one capture's log lines: receivedPanorama()
 * picks the picture to show, and readable() turns each line into text.
 */
#include "HostPages.h"

#include <string>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/ImageView.h"

namespace vantelle::demo {
namespace {

constexpr std::size_t kShownArgument = 120;  // characters of one argument in the log view

// One log line as a person reads it: the event, then its arguments, long ones cut.
QString readable(const nlohmann::json& line) {
  QString text = QString::fromStdString(line.value("event", std::string("?")));
  // Strings are shown bare and other values as JSON. The arguments come in alphabetical order, as
  // nlohmann::json sorts its keys, so `copy` precedes `imagePath` whatever order the callback
  // wrote.
  for (const auto& [key, value] : line.items()) {
    if (key == "event") continue;
    std::string shown = value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (shown.size() > kShownArgument) shown = shown.substr(0, kShownArgument) + "...";
    text += QStringLiteral("\n    ") + QString::fromStdString(key) + ": " + QString::fromStdString(shown);
  }
  return text;
}

}  // namespace

void StartPage::showMessage(const QString& text) {
  view();
  message_->setText(text);
}

QString StartPage::message() const { return message_ ? message_->text() : QString(); }

void StartPage::setChoicesEnabled(bool enabled) {
  // Without loading first, the loop would find no buttons, and those made later would start out
  // enabled.
  view();
  choicesEnabled_ = enabled;
  for (QPushButton* button : choices_) button->setEnabled(enabled);
}

void StartPage::showPreparing(std::optional<FrameCount> count) {
  view();
  if (count) {
    // The range goes first, as QProgressBar ignores a value outside its range. With 12 of 48
    // frames written, the bar runs from 0 to 48 and stands at 12.
    progress_->setRange(0, count->frames);
    progress_->setValue(count->written);
    frames_->setText(QString::fromStdString("frame " + std::to_string(count->written) + " of " +
                                            std::to_string(count->frames)));
  } else {
    progress_->setRange(0, 0);  // moving: nothing counted yet
    frames_->setText(QStringLiteral("starting the simulator"));
  }
  preparing_->show();
}

void StartPage::hidePreparing() {
  view();
  preparing_->hide();
}

void StartPage::viewDidLoad() {
  auto* layout = new QVBoxLayout(view());
  layout->setContentsMargins(32, 120, 32, 120);
  auto* title = new QLabel(QStringLiteral("Vantelle demo"), view());
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  for (const auto& [label, mode] : {std::pair{"Photo series", StitchingMode::classic},
                                    std::pair{"Video", StitchingMode::video}, std::pair{"Flow", StitchingMode::flow}}) {
    auto* button = new QPushButton(QString::fromUtf8(label), view());
    button->setObjectName(QString::fromUtf8(label));
    button->setMinimumHeight(56);
    // onMode is looked up at the tap, so the host may set it after the page has loaded. The view
    // as context ends the connection together with the view.
    QObject::connect(button, &QPushButton::clicked, view(), [this, mode = mode] {
      if (onMode && choicesEnabled_) onMode(mode);
    });
    layout->addWidget(button);
    choices_.push_back(button);
  }
  // One parent for all the progress widgets, so that a single show() or hide() switches the group.
  preparing_ = new QWidget(view());
  auto* preparing = new QVBoxLayout(preparing_);
  preparing->setContentsMargins(0, 16, 0, 0);
  auto* heading = new QLabel(QStringLiteral("Preparing the sample shelf\u2026"), preparing_);
  heading->setAlignment(Qt::AlignCenter);
  preparing->addWidget(heading);
  progress_ = new QProgressBar(preparing_);
  progress_->setTextVisible(false);
  preparing->addWidget(progress_);
  frames_ = new QLabel(preparing_);
  frames_->setAlignment(Qt::AlignCenter);
  preparing->addWidget(frames_);
  auto* once = new QLabel(QStringLiteral("Made once, for the first capture; the capture opens when it is ready."), preparing_);
  once->setWordWrap(true);
  once->setAlignment(Qt::AlignCenter);
  preparing->addWidget(once);
  preparing_->hide();
  layout->addWidget(preparing_);
  message_ = new QLabel(view());
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);
  layout->addWidget(message_);
  layout->addStretch();
}

void StartPage::viewDidAppear(bool /*animated*/) {
  if (onAppear) onAppear();
}

ResultPage::ResultPage(std::vector<nlohmann::json> lines, std::filesystem::path out)
    : lines_(std::move(lines)), out_(std::move(out)) {}

void ResultPage::viewDidLoad() {
  view()->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(view());
  layout->setContentsMargins(12, 56, 12, 40);
  const auto panorama = receivedPanorama(lines_, out_);
  auto* heading = new QLabel(panorama.empty() ? QStringLiteral("No panorama received")
                                              : QString::fromStdString("Panorama: " + panorama.string()),
                             view());
  heading->setWordWrap(true);
  layout->addWidget(heading);
  // With no panorama the picture is left out and the log takes its space; otherwise the two
  // stretch in the ratio 2 to 3.
  if (!panorama.empty()) {
    auto* image = new platform::ImageView(view());
    image->setContentMode(platform::ContentMode::aspectFit);
    image->setImage(QImage(QString::fromStdString(panorama.string())));
    image->setMinimumHeight(260);
    layout->addWidget(image, 2);
  }
  auto* log = new QPlainTextEdit(view());
  log->setReadOnly(true);
  QStringList text;
  for (const auto& line : lines_) text << readable(line);
  log->setPlainText(text.join('\n'));
  layout->addWidget(log, 3);
  auto* back = new QPushButton(QStringLiteral("Start page"), view());
  back->setObjectName(QStringLiteral("start page"));
  back->setMinimumHeight(48);
  QObject::connect(back, &QPushButton::clicked, view(), [this] { dismiss(true); });
  layout->addWidget(back);
}

// Searches from the newest line back, and the first end callback met decides: if its copy failed
// the result is empty, even when an older line has a panorama. A `copy` of files/7-pano.jpg gives
// that path below `out`.
std::filesystem::path receivedPanorama(const std::vector<nlohmann::json>& lines, const std::filesystem::path& out) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->value("event", std::string()) != "endTakePhotoCallback") continue;
    const std::string copy = line->value("copy", std::string());
    // Matches the text that HostCallbacks::copied() returns on failure, so the two must change
    // together.
    if (copy.empty() || copy.rfind("error: ", 0) == 0) return {};
    return out / copy;
  }
  return {};
}

}  // namespace vantelle::demo
