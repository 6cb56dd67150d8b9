#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Proxy/VantelleCallback.h"
#include "platform/foundation/NotificationCenter.h"

namespace vantelle::demo {

// The demo's callback object: writes every callback, log report and "N2FNotification" as one JSON
// line to <out>/callbacks.jsonl ({"event": name, ...its arguments}), and copies each file it is given
// into <out>/files at once (the framework deletes some later), noting the copy in the line. Tells
// `onEnd` after an end, cancel or clearAll callback. Main thread, except the log operations, which
// may come from any thread (lines are written whole under a lock).
class HostCallbacks final : public VantelleCallback, public VantelleLogCallback {
 public:
  // Writes below `out` (created when missing); throws std::runtime_error when the log cannot be opened.
  explicit HostCallbacks(const std::filesystem::path& out);
  ~HostCallbacks() override;
  HostCallbacks(const HostCallbacks&) = delete;
  HostCallbacks& operator=(const HostCallbacks&) = delete;

  // Called with the callback's name after endTakePhotoCallback, cancelTakePhotoCallback and clearAll.
  std::function<void(const std::string& event)> onEnd;

  void takeSinglePhotoCallback(const std::string& imagePath, std::int64_t index, const std::string& imageId,
                               const std::string& pair) override;
  void endTakePhotoCallback(const std::string& panoramaPath, const std::string& stitchingInfo) override;
  void cancelTakePhotoCallback(const std::vector<std::string>& imagePaths) override;
  void delPhotoCallback(const std::string& imagePath) override;
  void clearAll() override;
  void logReportCallback(const std::string& json) override;
  void logCallbackWithTag(const std::string& tag, const std::string& message) override;

  // Writes one line for something the host did itself (e.g. posting a notification).
  void note(nlohmann::json line);

  // The capture is over: stops listening to "N2FNotification" (a later capture's are its own, and
  // the framework may keep this object a while longer). Calls of the framework still reaching this
  // object are written as before. Main thread.
  void close();
  bool closed() const { return closed_; }

  // The names of the events written so far, in order.
  std::vector<std::string> events() const;
  // The lines written so far, in order.
  std::vector<nlohmann::json> lines() const;

  const std::filesystem::path& logPath() const { return logPath_; }

 private:
  // The copy of `path` in the files folder, as a path relative to the output folder; an "error: ..."
  // text when it cannot be copied.
  std::string copied(const std::string& path);
  void write(nlohmann::json line);

  const std::filesystem::path out_;
  const std::filesystem::path logPath_;
  mutable std::mutex mutex_;  // guards the members below
  std::ofstream log_;
  std::vector<nlohmann::json> lines_;
  int copies_ = 0;
  platform::ObserverToken n2f_;
  std::atomic<bool> closed_ = false;
};

}  // namespace vantelle::demo
