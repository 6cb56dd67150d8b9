#pragma once

#include <cstdint>

namespace vantelle {

// How one photo is post-processed before the host hears of it.
struct PhotoProcessConfig {
  std::int64_t quality = 100;    // JPEG quality 0 to 100, 100 meaning automatic; any other value leaves the file as it is
  bool enableGEO = false;        // write the GPS block and the location comment from Constants::locationInfo()
  bool enableZoomRatio = false;  // write the zoom comment from Constants::zoomRatio()
};

}  // namespace vantelle
