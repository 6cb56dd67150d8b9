/*
 * Connects the video screen to the host's side: configuration comes in as screen settings, and
 * results go out to the relay. Counts are narrowed to int and tilt limits go through the entry
 * mappings. The closures share only a weak relay reference and the screen's ticket; each locks the
 * relay for the length of its call, passes the ticket along, and does nothing once the relay is
 * gone.
 */
#include "StitchModules/Managers/VideoScreenRelay.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "StitchModules/Managers/EntryMappings.h"

namespace vantelle {
namespace {

// The screen counts in int: a host's larger count stays the largest int rather than wrapping.
int screenCount(std::int64_t count) {
  // The clamp works in 64 bits before the cast: 3000000000 becomes 2147483647, where a bare cast
  // would give a negative count.
  return static_cast<int>(std::clamp<std::int64_t>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

VideoScreenSettings videoScreenSettings(const CameraConfig& config) {
  VideoScreenSettings settings;
  settings.stitchingMinCount = screenCount(config.stitchingMinCount);
  settings.isFirstUse = config.isFirstUse;
  settings.isVideoWideAngle = config.isVideoWideAngle;
  settings.stitchingMaxCount = screenCount(screenMaxCount(config.stitchingMaxCount));
  settings.yawValue = screenAngleLimit(config.allowRoll);
  settings.pitchValue = screenAngleLimit(config.allowPitch);
  settings.isAllowChangeMode = config.isAllowSelectStitchingMode;
  return settings;
}

VideoScreenCallbacks videoScreenCallbacks(std::weak_ptr<StitchResultRelay> relay, StitchResultRelay::Ticket screen) {
  VideoScreenCallbacks callbacks;
  callbacks.endTakePhotoCallback = [relay, screen](const std::vector<std::string>& photos, const std::string& panorama,
                                                   const std::string& info) {
    // Only whether there are photos is passed on, not their paths; the countdown's end, with its
    // empty list, arrives as false.
    if (const auto locked = relay.lock()) locked->finishVideo(screen, !photos.empty(), panorama, info);
  };
  callbacks.cancelTakePhotoCallback = [relay, screen](const std::vector<std::string>& photos) {
    if (const auto locked = relay.lock()) locked->cancel(screen, photos, false);
  };
  callbacks.takeSinglePhotoCallback = [relay, screen](bool kept, const std::string& path, int index,
                                                      const std::string& pair, const std::string& photoId, float) {
    const auto locked = relay.lock();
    if (!locked) return;
    if (kept) {
      locked->keepPhoto(screen, path, index, pair, photoId, false);
    } else {
      // A withdrawal passes the photo id ahead of the path and drops the index and the pair.
      locked->withdrawPhoto(screen, photoId, path);
    }
  };
  callbacks.changeTakeModeCallBack = [relay, screen](bool accepted) {
    if (const auto locked = relay.lock()) locked->changeMode(screen, accepted, StitchingMode::classic);
  };
  return callbacks;
}

}  // namespace vantelle
