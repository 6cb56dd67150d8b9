#pragma once

#include "video/cpp/src/StitchConfig.h"

namespace Retail::test {

// The phone's usual set-up: 180 x 320 working images from 1080 x 1920 previews into a 2000 x 2000
// panorama. The caller picks the sensor and checks verify().
inline StitchConfig workingConfig() {
  StitchConfig config;
  config.width = 180;
  config.height = 320;
  config.previewWidth = 1080;
  config.previewHeight = 1920;
  config.panoWidth = config.panoHeight = 2000;
  return config;
}

}  // namespace Retail::test
