#pragma once

#include <optional>
#include <string_view>

#include "StitchModules/Views/ZoomType.h"
#include "platform/devices/CaptureDevice.h"

namespace vantelle {

// How a zoom choice of the flow capture is carried out on the camera: a switch to another back
// camera at a zoom factor, or a zoom of the current (wide-angle) camera.
struct ZoomStrategy {
  enum class Kind { switchCamera, adjustZoom };

  Kind kind = Kind::adjustZoom;
  platform::CaptureDeviceType deviceType = platform::CaptureDeviceType::builtInWideAngleCamera;  // switchCamera only
  double zoomFactor = 1.0;
  std::string_view logKey;  // the diagnostic record written for the choice; empty for none

  friend bool operator==(const ZoomStrategy&, const ZoomStrategy&) = default;
};

// What the choice depends on.
struct ZoomCameraFacts {
  bool ultraWideUsable = false;  // a back ultra-wide camera for video with custom exposure
  bool telephotoUsable = false;  // a back telephoto camera for video with custom exposure
  bool wideIsCurrent = false;    // the camera's current device is the wide-angle camera
};

// The dedicated camera of a choice when it is usable, else the wide-angle camera zoomed to the
// choice's factor (in place when it is current, after a switch otherwise).
ZoomStrategy determineZoomStrategy(ZoomType zoom, const ZoomCameraFacts& facts);

}  // namespace vantelle
