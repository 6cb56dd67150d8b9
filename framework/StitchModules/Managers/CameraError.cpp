/*
 * Gives each camera failure its fixed text and wraps it as the platform's error, with makeError
 * taking its description from errorDescription.
 */
#include "StitchModules/Managers/CameraError.h"

#include <string>

namespace vantelle {

std::string_view errorDescription(CameraError error) {
  switch (error) {
    case CameraError::permissionDenied: return "Camera permission denied";
    case CameraError::noCameraAvailable: return "No camera available";
    case CameraError::cannotAddInput: return "Cannot add camera input";
    case CameraError::cannotAddOutput: return "Cannot add video output";
    case CameraError::configurationFailed: return "Camera configuration failed";
  }
  return "";
}

// The code is the enumerator's position, so cannotAddInput gives 2; reordering the enum changes
// the codes.
platform::Error makeError(CameraError error) {
  return {std::string(kCameraErrorDomain), static_cast<long>(error), std::string(errorDescription(error))};
}

}  // namespace vantelle
