#include "StitchModules/Controllers/KeyframeHandover.h"

#include "Utils/Console.h"
#include "Utils/NotificationNames.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/foundation/Uuid.h"

namespace vantelle {

KeyframeHandover::KeyframeHandover(std::vector<std::string> paths, PhotoCallback callback, const void* sender,
                                   platform::NotificationCenter& center)
    : paths_(std::move(paths)),
      callback_(std::move(callback)),
      sender_(sender),
      center_(center),
      main_(platform::mainExecutor()) {}

std::shared_ptr<KeyframeHandover> KeyframeHandover::start(std::vector<std::string> paths, PhotoCallback callback,
                                                          const void* sender, platform::NotificationCenter& center) {
  std::shared_ptr<KeyframeHandover> handover(
      new KeyframeHandover(std::move(paths), std::move(callback), sender, center));
  // The queued steps own the handover: it finishes even when the screen has gone meanwhile.
  if (!handover->paths_.empty()) platform::mainExecutor()->post([handover] { handover->step(); });
  return handover;
}

void KeyframeHandover::step() {
  if (!isRunning()) return;
  const std::string& path = paths_[handed_.size()];
  handed_.push_back(path);
  const auto index = static_cast<std::int64_t>(handed_.size());
  if (callback_) callback_(path, index, "", platform::makeUuidString());
  printLine("single imagePath:" + path);
  center_.post({NotificationNames::imageProcessProgress, sender_,
                {{"current", index}, {"total", static_cast<std::int64_t>(paths_.size())}}});
  if (!isRunning()) return;
  if (const auto main = main_.lock()) main->postAfter(kInterval, [self = shared_from_this()] { self->step(); });
}

}  // namespace vantelle
