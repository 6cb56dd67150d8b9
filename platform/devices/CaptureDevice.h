#pragma once

#include <cstdint>

namespace platform {

// The size of a capture format, in pixels, as its format description gives it.
struct VideoDimensions {
  std::int32_t width = 0;   // pixels per row
  std::int32_t height = 0;  // rows

  friend bool operator==(const VideoDimensions&, const VideoDimensions&) = default;
};

// A camera of the device, as far as the components that use it need to know it.
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;

  // The size of the frames the camera's active format delivers.
  virtual VideoDimensions activeFormatDimensions() const = 0;
};

}  // namespace platform
