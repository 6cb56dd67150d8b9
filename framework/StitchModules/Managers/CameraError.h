#pragma once

#include <string_view>

#include "platform/foundation/Error.h"

namespace vantelle {

// Why the flow camera failed. As a platform::Error: domain "CameraError", the case number as code and
// the fixed English text as description.
enum class CameraError {
  permissionDenied,     // "Camera permission denied"
  noCameraAvailable,    // "No camera available"
  cannotAddInput,       // "Cannot add camera input"
  cannotAddOutput,      // "Cannot add video output"
  configurationFailed,  // "Camera configuration failed"
};

inline constexpr std::string_view kCameraErrorDomain = "CameraError";

// The fixed English text of `error`.
std::string_view errorDescription(CameraError error);

// `error` as the platform's error value.
platform::Error makeError(CameraError error);

}  // namespace vantelle
