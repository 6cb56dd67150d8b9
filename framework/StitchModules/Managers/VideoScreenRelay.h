#pragma once

#include <memory>

#include "Model/CameraConfig.h"
#include "StitchModules/Managers/StitchResultRelay.h"
#include "StitchModules/Managers/VideoScreenModel.h"

namespace vantelle {

// The video screen's limits from the host's configuration.
VideoScreenSettings videoScreenSettings(const CameraConfig& config);

// The closures of one video screen, known to `relay` as `screen`: kept and withdrawn photos, the
// finish, the cancel (at once) and the switch to the photo series. They hold the relay weakly and
// never the entry screen, so the photo closure may run on the sample queue.
VideoScreenCallbacks videoScreenCallbacks(std::weak_ptr<StitchResultRelay> relay, StitchResultRelay::Ticket screen);

}  // namespace vantelle
