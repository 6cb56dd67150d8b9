/*
 * Turns framework callbacks into a record: each handler builds a JSON line, which write() appends
 * to the log file and to lines_, where events() and lines() read it back. Handlers that receive a
 * file have copied() store it first, so that the line can name the copy. Ending callbacks call
 * onEnd once their line is recorded. One mutex covers the file, the lines and the copy counter.
 */
#include "HostCallbacks.h"

#include <stdexcept>
#include <system_error>

#include "Utils/NotificationNames.h"

namespace vantelle::demo {

// The folder is made first, since opening the log would not create it. Append mode keeps an
// earlier capture's lines in the file, while lines_ starts empty for each object.
HostCallbacks::HostCallbacks(const std::filesystem::path& out) : out_(out), logPath_(out / "callbacks.jsonl") {
  std::filesystem::create_directories(out_ / "files");
  log_.open(logPath_, std::ios::app);
  if (!log_) throw std::runtime_error("cannot write " + logPath_.string());
  n2f_ = platform::NotificationCenter::shared().addObserver(
      NotificationNames::n2f, nullptr, [this](const platform::Notification& notification) {
        write({{"event", NotificationNames::n2f}, {"userInfo", notification.userInfo}});
      });
}

HostCallbacks::~HostCallbacks() { close(); }

// The exchange lets just the first call through, so an explicit close() followed by the destructor
// removes the observer once. The observer's lambda holds `this`, so it has to go before the object
// does.
void HostCallbacks::close() {
  if (closed_.exchange(true)) return;
  platform::NotificationCenter::shared().removeObserver(n2f_);
}

void HostCallbacks::write(nlohmann::json line) {
  const std::lock_guard lock(mutex_);
  // Invalid UTF-8 from the framework is written replaced, never lost with the whole line.
  log_ << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
  // Moved only after the dump above, which still needs the content.
  lines_.push_back(std::move(line));
}

void HostCallbacks::note(nlohmann::json line) { write(std::move(line)); }

std::vector<std::string> HostCallbacks::events() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& line : lines_) names.push_back(line.at("event").get<std::string>());
  return names;
}

std::vector<nlohmann::json> HostCallbacks::lines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

std::string HostCallbacks::copied(const std::string& path) {
  if (path.empty()) return "error: no file";
  // Numbered, so that files of the same name (a panorama written twice) are all kept, also those of an
  // earlier capture in the same window, which shares the folder.
  const std::string fileName = std::filesystem::path(path).filename().string();
  std::filesystem::path name;
  std::error_code error;
  {
    // Callers run this while building write()'s argument, before write() takes the same
    // non-recursive mutex. With 1-a.jpg left by an earlier capture, a fresh counter tries 1, finds
    // it taken and gives files/2-a.jpg.
    const std::lock_guard lock(mutex_);
    do {
      name = std::filesystem::path("files") / (std::to_string(++copies_) + "-" + fileName);
    } while (std::filesystem::exists(out_ / name, error));
  }
  std::filesystem::copy_file(path, out_ / name, std::filesystem::copy_options::none, error);
  return error ? "error: " + error.message() : name.string();
}

void HostCallbacks::takeSinglePhotoCallback(const std::string& imagePath, std::int64_t index,
                                            const std::string& imageId, const std::string& pair) {
  write({{"event", "takeSinglePhotoCallback"}, {"imagePath", imagePath}, {"index", index}, {"imageId", imageId},
         {"pair", pair}, {"copy", copied(imagePath)}});
}

void HostCallbacks::endTakePhotoCallback(const std::string& panoramaPath, const std::string& stitchingInfo) {
  write({{"event", "endTakePhotoCallback"}, {"panoramaPath", panoramaPath}, {"stitchingInfo", stitchingInfo},
         {"copy", copied(panoramaPath)}});
  // Called with mutex_ free again, so the handler may read lines() or events().
  if (onEnd) onEnd("endTakePhotoCallback");
}

void HostCallbacks::cancelTakePhotoCallback(const std::vector<std::string>& imagePaths) {
  write({{"event", "cancelTakePhotoCallback"}, {"imagePaths", imagePaths}});
  if (onEnd) onEnd("cancelTakePhotoCallback");
}

void HostCallbacks::delPhotoCallback(const std::string& imagePath) {
  write({{"event", "delPhotoCallback"}, {"imagePath", imagePath}});
}

void HostCallbacks::clearAll() {
  write({{"event", "clearAll"}});
  if (onEnd) onEnd("clearAll");
}

void HostCallbacks::logReportCallback(const std::string& json) {
  write({{"event", "logReportCallback"}, {"json", json}});
}

void HostCallbacks::logCallbackWithTag(const std::string& tag, const std::string& message) {
  write({{"event", "logCallbackWithTag"}, {"tag", tag}, {"message", message}});
}

}  // namespace vantelle::demo
