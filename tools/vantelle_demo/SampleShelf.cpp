/*
 * Has a child process write the sample recording into an emptied folder and turns its output and
 * exit into callbacks. start() clears the place, builds the maker, whose constructor connects the
 * process signals, and then launches. From there the event loop drives it: output lines go through
 * frameCount() to the progress callback, and the exit or a failed launch goes to finish(), where
 * done_ lets one outcome through.
 */
#include "SampleShelf.h"

#include <charconv>
#include <system_error>

#include <QStringList>

#include "DemoOptions.h"

namespace vantelle::demo {
namespace {

constexpr int kKeptErrorBytes = 2000;  // of the simulator's error output, for the message

// The whole of `text` as a number; none otherwise.
std::optional<int> wholeNumber(std::string_view text) {
  // from_chars stops at the first character that is no digit, so "12x" ends early and is refused;
  // empty and overflowing text set the error.
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The last non-empty line of `text`, trimmed.
std::string lastLine(const QByteArray& text) {
  // Trimmed before the split, or the closing line break would leave an empty last line.
  const QList<QByteArray> lines = text.trimmed().split('\n');
  return lines.isEmpty() ? std::string() : lines.back().trimmed().toStdString();
}

}  // namespace

std::optional<FrameCount> frameCount(std::string_view line) {
  constexpr std::string_view kPrefix = "shelfsim: frame ";
  constexpr std::string_view kOf = " of ";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  line.remove_prefix(kPrefix.size());
  const auto of = line.find(kOf);
  if (of == std::string_view::npos) return std::nullopt;
  const auto written = wholeNumber(line.substr(0, of));
  // "shelfsim: frame 3 of 40" has become "3 of 40" by now: 3 stands before " of ", 40 after it.
  const auto frames = wholeNumber(line.substr(of + kOf.size()));
  // "0 of 40" passes; "41 of 40" and "0 of 0" do not, so a caller may divide by the frame count.
  if (!written || !frames || *written < 0 || *frames <= 0 || *written > *frames) return std::nullopt;
  return FrameCount{*written, *frames};
}

std::variant<std::unique_ptr<SampleShelfMaker>, std::string> SampleShelfMaker::start(
    const std::filesystem::path& shelfsim, const std::filesystem::path& folder, Progress progress, Finished finished) {
  std::error_code error;
  // Removes whatever the folder holds, a finished recording too; a folder that does not exist is
  // no error.
  std::filesystem::remove_all(folder, error);
  if (!error) std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return "cannot make " + folder.string() + " ready: " + error.message();
  std::unique_ptr<SampleShelfMaker> maker(new SampleShelfMaker(folder, std::move(progress), std::move(finished)));
  QStringList arguments;
  for (const auto& argument : defaultRecordingArguments(folder)) arguments << QString::fromStdString(argument);
  arguments << QStringLiteral("--progress");
  maker->process_.start(QString::fromStdString(shelfsim.string()), arguments);
  return maker;
}

SampleShelfMaker::SampleShelfMaker(std::filesystem::path folder, Progress progress, Finished finished)
    : folder_(std::move(folder)), progress_(std::move(progress)), finished_(std::move(finished)) {
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_, [this] { readProgress(); });
  QObject::connect(&process_, &QProcess::readyReadStandardError, &process_, [this] {
    errors_ = (errors_ + process_.readAllStandardError()).right(kKeptErrorBytes);
  });
  QObject::connect(&process_, &QProcess::errorOccurred, &process_, [this](QProcess::ProcessError error) {
    // Other errors are passed over here: after a crash the finished signal still comes, after a
    // failed start it does not.
    if (error == QProcess::FailedToStart) finish("cannot start the simulator: " + process_.errorString().toStdString());
  });
  QObject::connect(&process_, &QProcess::finished, &process_, [this](int status, QProcess::ExitStatus exit) {
    // Output may still be buffered at the exit; read first, the last counts are told before the
    // end is.
    readProgress();
    errors_ = (errors_ + process_.readAllStandardError()).right(kKeptErrorBytes);
    if (exit != QProcess::NormalExit) return finish("the simulator stopped unexpectedly");
    if (status != 0) return finish("the simulator failed (status " + std::to_string(status) + "): " + lastLine(errors_));
    std::error_code error;
    if (!std::filesystem::exists(folder_ / "truth.json", error)) return finish(folder_.string() + " is incomplete");
    finish({});
  });
}

SampleShelfMaker::~SampleShelfMaker() {
  // Told nothing more: what is torn down is not asked about.
  QObject::disconnect(&process_, nullptr, &process_, nullptr);
  // The signals are cut off by now, so the end that kill() brings about does not reach finished_.
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished();
  }
}

void SampleShelfMaker::readProgress() {
  // A line that has arrived in part stays in the process's buffer until its line break comes.
  while (process_.canReadLine()) {
    const QByteArray line = process_.readLine();
    const auto count = frameCount(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    if (count && progress_ && !done_) progress_(*count);
  }
}

void SampleShelfMaker::finish(const std::string& error) {
  if (done_) return;
  done_ = true;
  if (finished_) finished_(error);
}

}  // namespace vantelle::demo
