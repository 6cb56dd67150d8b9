#pragma once

#include <cstddef>
#include <memory>

#include <QPointer>

#include "platform/devices/ReplayClock.h"
#include "platform/dispatch/Timer.h"

class QAbstractButton;

namespace vantelle {
class StitchCameraViewController;
}

namespace vantelle::demo {

// The person standing still for one photo of the photo series, from the shutter tap on: the replay
// is paused until the take is over, so that a slow machine moves no take away from where it was
// tapped. It is over when the host hears the photo's answer (kept, or withdrawn in work: end()), or
// when the screen has settled the take without keeping a photo (the engine refused it, answered it
// as something else, or the tap started none), or when the screen is gone; the host ends it too when
// the capture ends. The screen's state is looked at on the main executor's clock, so a busy main
// queue delays the end but never loses it. Main thread only.
class PhotoSeriesPause {
 public:
  // The pause for a tap on `shutter`, now being handled; none when it is no photo series' shutter.
  static std::unique_ptr<PhotoSeriesPause> forTap(const QAbstractButton& shutter,
                                                  std::shared_ptr<platform::ReplayClock> clock);
  // Pauses `clock` for the take that the tap on `screen`'s shutter, now being handled, starts.
  PhotoSeriesPause(const StitchCameraViewController& screen, std::shared_ptr<platform::ReplayClock> clock);
  // Ends it.
  ~PhotoSeriesPause();
  PhotoSeriesPause(const PhotoSeriesPause&) = delete;
  PhotoSeriesPause& operator=(const PhotoSeriesPause&) = delete;

  void end();
  bool ended() const { return !watch_.isValid(); }

 private:
  // Ends the pause once the screen holds no take of this tap whose answer is still to come.
  void check();

  QPointer<const StitchCameraViewController> screen_;
  const std::size_t photosBefore_;  // the photos the screen kept before the tap
  const std::shared_ptr<platform::ReplayClock> clock_;
  platform::Timer watch_;
};

}  // namespace vantelle::demo
