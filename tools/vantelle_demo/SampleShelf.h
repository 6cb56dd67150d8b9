#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <QByteArray>
#include <QProcess>

namespace vantelle::demo {

// How far the simulator is: frames written of all frames.
struct FrameCount {
  int written = 0;
  int frames = 0;
};

// The count in a line "shelfsim: frame N of M" (as shelfsim --progress prints it); none for other lines.
std::optional<FrameCount> frameCount(std::string_view line);

// Makes the demo's sample shelf (the default recording) with shelfsim in a process of its own, so that
// the window stays live meanwhile, and tells its progress and its end through the event loop. shelfsim
// never overwrites and writes truth.json last, so a folder without truth.json is the remains of a run
// that broke off: it is removed first. Main thread.
class SampleShelfMaker final {
 public:
  using Progress = std::function<void(FrameCount)>;
  // Empty on success, otherwise what went wrong.
  using Finished = std::function<void(const std::string& error)>;

  // Starts `shelfsim` writing the recording into `folder`; `progress` after each frame written,
  // `finished` once at the end. What prevents the start (the folder cannot be made ready) is answered
  // at once instead.
  static std::variant<std::unique_ptr<SampleShelfMaker>, std::string> start(const std::filesystem::path& shelfsim,
                                                                           const std::filesystem::path& folder,
                                                                           Progress progress, Finished finished);

  // Stops the simulator when it still runs; nothing is told after that.
  ~SampleShelfMaker();
  SampleShelfMaker(const SampleShelfMaker&) = delete;
  SampleShelfMaker& operator=(const SampleShelfMaker&) = delete;

 private:
  SampleShelfMaker(std::filesystem::path folder, Progress progress, Finished finished);
  void readProgress();
  void finish(const std::string& error);

  const std::filesystem::path folder_;
  Progress progress_;
  Finished finished_;
  QProcess process_;
  QByteArray errors_;  // the simulator's last words, for the message
  bool done_ = false;
};

}  // namespace vantelle::demo
