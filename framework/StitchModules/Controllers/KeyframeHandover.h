#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Executor.h"
#include "platform/foundation/NotificationCenter.h"

namespace vantelle {

// Hands the keyframe photos of a finished flow capture to the host: the first on the next turn of
// the main executor, then one every 0.2 s, each with its 1-based index, an empty pair text and a
// fresh photo id, each followed by "imageProcessProgress" {"current", "total"} from `sender`. It
// holds its own copies of the paths and the callback, so it runs on after the screen that started
// it is gone, until every photo is handed over or it is stopped. Main thread only.
class KeyframeHandover : public std::enable_shared_from_this<KeyframeHandover> {
 public:
  using PhotoCallback = std::function<void(const std::string& path, std::int64_t index, const std::string& pairJson,
                                           const std::string& photoId)>;

  static constexpr platform::Duration kInterval = std::chrono::milliseconds(200);

  // Starts handing `paths` over on the main executor; an empty list hands nothing.
  static std::shared_ptr<KeyframeHandover> start(std::vector<std::string> paths, PhotoCallback callback,
                                                 const void* sender,
                                                 platform::NotificationCenter& center = platform::NotificationCenter::shared());
  KeyframeHandover(const KeyframeHandover&) = delete;
  KeyframeHandover& operator=(const KeyframeHandover&) = delete;

  // No photo is handed over after this.
  void stop() { stopped_ = true; }
  bool isRunning() const { return !stopped_ && handed_.size() < paths_.size(); }
  // The paths handed over so far, in order.
  const std::vector<std::string>& handed() const { return handed_; }

 private:
  KeyframeHandover(std::vector<std::string> paths, PhotoCallback callback, const void* sender,
                   platform::NotificationCenter& center);
  void step();

  const std::vector<std::string> paths_;
  const PhotoCallback callback_;
  const void* const sender_;
  platform::NotificationCenter& center_;
  // Weak: the queued steps own the handover, so owning the queue they sit on would keep both alive
  // for good when the queue is dropped with steps pending.
  const std::weak_ptr<platform::Executor> main_;
  std::vector<std::string> handed_;
  bool stopped_ = false;
};

}  // namespace vantelle
