#pragma once

// What the capture modes ask of a camera: a frame size and rate rather than a fixed format, turned
// into the camera's active format and frame duration; the active size as text; whether the phone
// counts as new; the torch toggle.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <opencv2/core/types.hpp>

#include "platform/devices/CaptureDevice.h"

namespace vantelle {

// A capture request.
struct VideoSpec {
  std::optional<std::int32_t> fps;   // wanted frames per second; none: any rate
  std::optional<cv::Size2d> size;    // wanted minimum format width and height in pixels; none: the widest format
};

// The active format's size as width, "x", height: "1920x1080".
std::string activeResolution(const platform::CaptureDevice& device);

// Chooses a format for `spec` (the first of the device's formats at least as large, among those whose
// frame-rate ranges take `spec.fps`; the widest without a size), makes it active and, with a rate,
// sets both frame durations to 1/fps. Prints "selected format: ..."; with no choice, or when the
// device cannot be locked, the device stays as it was.
void updateFormatWithPreferredVideoSpec(platform::CaptureDevice& device, const VideoSpec& spec);

// As updateFormatWithPreferredVideoSpec, but on a phone that does not count as new only formats at most
// 1920 pixels wide are candidates, and the frame durations are set only when the chosen format has a
// range that takes `spec.fps` (else a console line says the default rate stays).
void newFuncUpdateFormatWithPreferredVideoSpec(platform::CaptureDevice& device, const VideoSpec& spec);

// Whether a phone with model identifier `model` counts as new: every model but the iPhones of the
// generations 6 to 10 ("iPhone6" ... "iPhone10" in the identifier); tablets and computers count as new.
bool isNewDevice(std::string_view model);
// The same for this machine (platform::deviceModelIdentifier()).
bool isNewDevice();

// The back camera of the photo-series and video screens: the first back TrueDepth, dual or wide-angle
// camera in discovery order; none when the device has none of them.
std::shared_ptr<platform::CaptureDevice> defaultBackCamera();

// Sets the exposure target bias to `bias` clamped to the camera's range; a refused lock is logged as
// "resetExposure error" and the bias stays.
void changeExposure(platform::CaptureDevice& device, float bias);

// Toggles the torch and tells `completion` whether it is now on. Nothing happens (and the completion
// is not called) without a torch; a refused lock is logged as an error.
void openTorch(platform::CaptureDevice& device, const std::function<void(bool)>& completion);

}  // namespace vantelle
