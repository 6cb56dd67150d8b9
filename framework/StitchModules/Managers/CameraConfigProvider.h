#pragma once

#include <optional>
#include <string_view>

#include "StitchModules/Managers/LensConfig.h"

namespace vantelle {

// Where the flow camera finds the exposure preset of a lens (the flow device settings store).
class CameraConfigProvider {
 public:
  virtual ~CameraConfigProvider() = default;

  // The preset of the lens whose raw text is `lensType` ("ultra_wide", "wide", "telephoto"); none when
  // the provider has none. Called on the main thread.
  virtual std::optional<LensConfig> getLensConfig(std::string_view lensType) const = 0;
};

}  // namespace vantelle
