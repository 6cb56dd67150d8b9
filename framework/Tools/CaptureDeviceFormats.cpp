/*
 * Picks a camera format for a requested size and rate and applies it, and also sets exposure bias
 * and torch. Both update functions filter the device's formats by rate, choose one by size, then
 * lock, configure and unlock the device. Each change to the device happens between a successful
 * lock and its unlock, and a refused lock ends the call with nothing changed.
 */
#include "Tools/CaptureDeviceFormats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Utils/Console.h"
#include "Utils/Log.h"
#include "Utils/NumberText.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/foundation/Device.h"

namespace vantelle {
namespace {

using platform::CaptureDevice;
using platform::CaptureDeviceFormat;

// Keeps the formats with at least one frame-rate range containing the rate, both ends included, in
// the device's order, which formatFor relies on.
std::vector<CaptureDeviceFormat> availableFormatsFor(const CaptureDevice& device, double preferredFps) {
  std::vector<CaptureDeviceFormat> formats;
  for (const auto& format : device.formats()) {
    for (const auto& range : format.videoSupportedFrameRateRanges) {
      if (range.minFrameRate <= preferredFps && preferredFps <= range.maxFrameRate) {
        formats.push_back(format);
        // Stops at the first matching range so that a format with several is listed once.
        break;
      }
    }
  }
  return formats;
}

// A size side as a 32-bit pixel count, truncated; none when it is not finite or does not fit.
std::optional<std::int32_t> pixels(double side) {
  // The limits lie one beyond the 32-bit range because the cast truncates towards zero:
  // 2147483647.9 still becomes 2147483647. Converting anything further out, or a NaN, would be
  // undefined behaviour.
  if (!std::isfinite(side) || side <= std::numeric_limits<std::int32_t>::min() - 1.0 ||
      side >= std::numeric_limits<std::int32_t>::max() + 1.0) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(side);
}

// Returns the first format that is large enough, not the closest one: for 1280x720, a 1920x1080
// entry listed earlier wins over an exact match. Sides are compared without swapping, so a request
// for 1080x1920 is not met by 1920x1080.
std::optional<CaptureDeviceFormat> formatFor(cv::Size2d preferredSize, const std::vector<CaptureDeviceFormat>& formats) {
  const auto width = pixels(preferredSize.width);
  const auto height = pixels(preferredSize.height);
  if (!width || !height) return std::nullopt;
  for (const auto& format : formats) {
    if (format.dimensions.width >= *width && format.dimensions.height >= *height) return format;
  }
  return std::nullopt;
}

std::optional<CaptureDeviceFormat> formatWithHighestResolution(const std::vector<CaptureDeviceFormat>& formats) {
  std::optional<CaptureDeviceFormat> widest;
  for (const auto& format : formats) {
    // Only the width counts, and >= lets the last of several equally wide formats win.
    if (!widest || format.dimensions.width >= widest->dimensions.width) widest = format;
  }
  return widest;
}

// The choice for `spec` among `candidates`, announced on the console.
std::optional<CaptureDeviceFormat> choose(const VideoSpec& spec, const std::vector<CaptureDeviceFormat>& candidates) {
  // The result is printed even when there is no choice.
  auto choice = spec.size ? formatFor(*spec.size, candidates) : formatWithHighestResolution(candidates);
  printLine("selected format: " + platform::description(choice));
  return choice;
}

std::vector<CaptureDeviceFormat> candidatesFor(const CaptureDevice& device, const VideoSpec& spec) {
  return spec.fps ? availableFormatsFor(device, *spec.fps) : device.formats();
}

// Locks the device, announcing a refusal on the console; false when refused.
bool lockForFormat(CaptureDevice& device) {
  // On true the device stays locked, and the caller must call unlockForConfiguration.
  if (const auto error = device.lockForConfiguration()) {
    printLine("lockForConfiguration error: " + error->localizedDescription);
    return false;
  }
  return true;
}

void setFrameRate(CaptureDevice& device, std::int32_t fps) {
  // Equal minimum and maximum durations pin the rate: 30 fps sets both to 1/30 second.
  device.setActiveVideoMinFrameDuration({1, fps});
  device.setActiveVideoMaxFrameDuration({1, fps});
}

}  // namespace

std::string activeResolution(const CaptureDevice& device) {
  const auto size = device.activeFormatDimensions();
  return integerText(size.width) + "x" + integerText(size.height);
}

void updateFormatWithPreferredVideoSpec(CaptureDevice& device, const VideoSpec& spec) {
  const auto choice = choose(spec, candidatesFor(device, spec));
  // The choice is tested first, so without one the lock is never taken and returning here leaves
  // nothing to unlock.
  if (!choice || !lockForFormat(device)) return;
  // The rate was matched against this format's ranges, so the format becomes active before the
  // durations are set.
  device.setActiveFormat(*choice);
  if (spec.fps) setFrameRate(device, *spec.fps);
  device.unlockForConfiguration();
}

void newFuncUpdateFormatWithPreferredVideoSpec(CaptureDevice& device, const VideoSpec& spec) {
  auto candidates = candidatesFor(device, spec);
  // The width limit applies before the choice, so a request without a size gets the widest format
  // still allowed; a width of exactly 1920 stays.
  if (!isNewDevice()) std::erase_if(candidates, [](const CaptureDeviceFormat& f) { return f.dimensions.width > 1920; });
  const auto choice = choose(spec, candidates);
  if (!choice || !lockForFormat(device)) return;
  device.setActiveFormat(*choice);
  if (spec.fps) {
    const double fps = *spec.fps;
    bool supported = false;
    for (const auto& range : choice->videoSupportedFrameRateRanges) {
      if (range.minFrameRate <= fps && fps <= range.maxFrameRate) {
        supported = true;
        break;
      }
    }
    if (supported) {
      setFrameRate(device, *spec.fps);
    } else {
      printLine("当前 format 不支持 " + integerText(*spec.fps) + " fps，使用默认 fps");
    }
  }
  device.unlockForConfiguration();
}

bool isNewDevice(std::string_view model) {
  // Matches anywhere in the identifier: "iPhone10,3" counts as old, while "iPhone11,8" contains
  // none of the entries and counts as new, as does an empty identifier.
  for (const std::string_view old : {"iPhone10", "iPhone9", "iPhone8", "iPhone7", "iPhone6"}) {
    if (model.find(old) != std::string_view::npos) return false;
  }
  return true;
}

bool isNewDevice() { return isNewDevice(platform::deviceModelIdentifier()); }

std::shared_ptr<platform::CaptureDevice> defaultBackCamera() {
  using platform::CaptureDeviceType;
  const auto discovery = platform::captureDeviceDiscovery();
  // The array order is the order of preference; a later type is asked for only when the earlier
  // ones gave no back camera.
  for (const auto type : {CaptureDeviceType::builtInTrueDepthCamera, CaptureDeviceType::builtInDualCamera,
                          CaptureDeviceType::builtInWideAngleCamera}) {
    if (auto camera = discovery->defaultDevice(type, platform::CaptureDevicePosition::back)) return camera;
  }
  return nullptr;
}

void changeExposure(CaptureDevice& device, float bias) {
  if (const auto error = device.lockForConfiguration()) {
    Log::log(error->localizedDescription, "resetExposure error", LogType::error);
    return;
  }
  // The bias is limited to the range the device reports, so a request of 10 on a camera with a
  // maximum of 8 sets 8.
  device.setExposureTargetBias(std::clamp(bias, device.minExposureTargetBias(), device.maxExposureTargetBias()));
  device.unlockForConfiguration();
}

void openTorch(CaptureDevice& device, const std::function<void(bool)>& completion) {
  if (!device.isTorchModeSupported(platform::TorchMode::on)) return;
  if (const auto error = device.lockForConfiguration()) {
    Log::log(error->localizedDescription, "Could not lock device for configuration", LogType::error);
    return;
  }
  // Any mode other than on counts as off here and is switched to on.
  const bool wasOn = device.torchMode() == platform::TorchMode::on;
  device.setTorchMode(wasOn ? platform::TorchMode::off : platform::TorchMode::on);
  // Runs synchronously while the device is still locked, and receives the state just requested
  // rather than one read back from the device.
  if (completion) completion(!wasOn);
  device.unlockForConfiguration();
}

}  // namespace vantelle
