#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

namespace platform {

// The size of a capture format, in pixels, as its format description gives it.
struct VideoDimensions {
  std::int32_t width = 0;   // pixels per row
  std::int32_t height = 0;  // rows

  friend bool operator==(const VideoDimensions&, const VideoDimensions&) = default;
};

// The kinds of camera a device may have.
enum class CaptureDeviceType {
  builtInWideAngleCamera,
  builtInUltraWideCamera,
  builtInTelephotoCamera,
  builtInDualCamera,
  builtInTrueDepthCamera,
};

// The platform's identifier text of `type`, e.g. "AVCaptureDeviceTypeBuiltInWideAngleCamera".
std::string_view identifier(CaptureDeviceType type);

// Which side of the device a camera looks out of.
enum class CaptureDevicePosition { unspecified, back, front };

// How a camera sets its exposure.
enum class ExposureMode { locked, autoExpose, continuousAutoExposure, custom };

// How a camera focuses.
enum class FocusMode { locked, autoFocus, continuousAutoFocus };

// The torch's state.
enum class TorchMode { off, on, automatic };

// The sizes a capture session can ask of its camera.
enum class SessionPreset { hd1280x720, hd1920x1080, hd4K3840x2160 };

// The frame size of `preset`.
VideoDimensions dimensions(SessionPreset preset);

// A range of frame rates a format supports, in frames per second.
struct FrameRateRange {
  double minFrameRate = 0;
  double maxFrameRate = 0;

  friend bool operator==(const FrameRateRange&, const FrameRateRange&) = default;
};

// One way the camera can capture: frame size, frame rates and exposure limits.
struct CaptureDeviceFormat {
  VideoDimensions dimensions;                                // frame size in the sensor's orientation
  std::vector<FrameRateRange> videoSupportedFrameRateRanges;  // in the order the device lists them
  MediaTime minExposureDuration{1, 100000};                  // shortest exposure
  MediaTime maxExposureDuration{1, 3};                       // longest exposure
  float minISO = 25;                                         // lowest sensor gain
  float maxISO = 3200;                                       // highest sensor gain

  friend bool operator==(const CaptureDeviceFormat&, const CaptureDeviceFormat&) = default;
};

// A one-line description of `format` for console lines: "<1920x1080, { 1-30 fps }>".
std::string description(const CaptureDeviceFormat& format);
// The same for an optional format: "nil" when there is none.
std::string description(const std::optional<CaptureDeviceFormat>& format);

// How frames stand relative to the upright device. The sensor's own orientation is landscapeRight.
enum class VideoOrientation { portrait, portraitUpsideDown, landscapeRight, landscapeLeft };

// What a session asks of its camera's frame stream.
struct StreamRequest {
  PixelFormat pixelFormat = PixelFormat::nv12;                  // the video output's pixel format
  VideoOrientation orientation = VideoOrientation::landscapeRight;  // the video output's connection
};

// Told once, from any thread, when a delivered frame has been handled or dropped by its consumer.
using FrameConsumed = std::function<void()>;

// Receives a running camera's frames and its failure, on the camera's own thread.
struct FrameSink {
  std::function<void(const SampleBuffer&, FrameConsumed)> frame;  // one frame, in the requested form
  std::function<void(const Error&)> failure;                      // the stream broke; no frames follow
};

// Clockwise quarter turns from the sensor's picture to a picture standing in `orientation`.
int quarterTurnsFromSensor(VideoOrientation orientation);

// What a camera is made with: what it is and what it can do.
struct CaptureDeviceDescription {
  std::string uniqueID;                                          // stable name, e.g. "replay:wide"
  CaptureDeviceType deviceType = CaptureDeviceType::builtInWideAngleCamera;
  CaptureDevicePosition position = CaptureDevicePosition::back;
  std::vector<CaptureDeviceFormat> formats;                      // at least one; the first is active at start
  std::vector<SessionPreset> presets;                            // presets it supports
  std::vector<ExposureMode> exposureModes{ExposureMode::locked, ExposureMode::autoExpose,
                                          ExposureMode::continuousAutoExposure, ExposureMode::custom};
  std::vector<FocusMode> focusModes{FocusMode::locked, FocusMode::autoFocus, FocusMode::continuousAutoFocus};
  bool hasTorch = true;
  double minAvailableVideoZoomFactor = 1;
  double maxAvailableVideoZoomFactor = 16;
  float minExposureTargetBias = -8;
  float maxExposureTargetBias = 8;
  std::vector<PixelFormat> pixelFormats{PixelFormat::nv12, PixelFormat::bgra};  // what its stream can deliver
  bool supportsPhotoCapture = true;                              // stills for a photo output
};

// A camera, as far as the capture code needs one: its formats, exposure, focus, zoom and torch, and a
// frame stream that a capture session starts and stops. Settings change only while the caller holds
// the configuration lock (lockForConfiguration); changing one without it is a programming error and
// throws std::logic_error, as the platform's camera refuses it. Safe to use from any thread.
// Subclasses produce the frames (ReplayCaptureDevice, FakeCaptureDevice).
class CaptureDevice {
 public:
  explicit CaptureDevice(CaptureDeviceDescription description);  // throws std::invalid_argument without formats
  virtual ~CaptureDevice() = default;
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  const std::string& uniqueID() const { return description_.uniqueID; }
  CaptureDeviceType deviceType() const { return description_.deviceType; }
  CaptureDevicePosition position() const { return description_.position; }

  // Takes the configuration lock; the error when the camera refuses it (then nothing is locked).
  std::optional<Error> lockForConfiguration();
  // Gives one lock back.
  void unlockForConfiguration();

  // Formats and frame durations.
  const std::vector<CaptureDeviceFormat>& formats() const { return description_.formats; }
  CaptureDeviceFormat activeFormat() const;
  void setActiveFormat(const CaptureDeviceFormat& format);  // one of formats(); resets the frame durations
  // The size of the frames the active format delivers.
  VideoDimensions activeFormatDimensions() const { return activeFormat().dimensions; }
  MediaTime activeVideoMinFrameDuration() const;
  MediaTime activeVideoMaxFrameDuration() const;
  void setActiveVideoMinFrameDuration(MediaTime duration);
  void setActiveVideoMaxFrameDuration(MediaTime duration);
  bool supportsSessionPreset(SessionPreset preset) const;
  // Makes the first format of the preset's size active (what a session does when it takes the
  // camera under a preset); false when the camera has no such format. Needs no lock.
  bool applySessionPreset(SessionPreset preset);

  // Exposure.
  bool isExposureModeSupported(ExposureMode mode) const;
  ExposureMode exposureMode() const;
  void setExposureMode(ExposureMode mode);
  MediaTime exposureDuration() const;
  float iso() const;
  // Custom exposure with `duration` and `iso`, each of which must lie within the active format's range.
  void setExposureModeCustom(MediaTime duration, float iso);
  float exposureTargetBias() const;
  float minExposureTargetBias() const { return description_.minExposureTargetBias; }
  float maxExposureTargetBias() const { return description_.maxExposureTargetBias; }
  void setExposureTargetBias(float bias);  // within [minExposureTargetBias, maxExposureTargetBias]

  // Focus.
  bool isFocusModeSupported(FocusMode mode) const;
  FocusMode focusMode() const;
  void setFocusMode(FocusMode mode);

  // Zoom.
  double minAvailableVideoZoomFactor() const { return description_.minAvailableVideoZoomFactor; }
  double maxAvailableVideoZoomFactor() const { return description_.maxAvailableVideoZoomFactor; }
  double videoZoomFactor() const;
  void setVideoZoomFactor(double factor);  // within the available range

  // Torch.
  bool hasTorch() const { return description_.hasTorch; }
  bool isTorchModeSupported(TorchMode) const { return description_.hasTorch; }
  TorchMode torchMode() const;
  void setTorchMode(TorchMode mode);

  // Whether the stream can deliver `format`, and whether the camera takes stills.
  bool supportsPixelFormat(PixelFormat format) const;
  bool supportsPhotoCapture() const { return description_.supportsPhotoCapture; }

  // An error when the camera cannot serve as a session input now (see CaptureDeviceInput::make).
  virtual std::optional<Error> inputRefusal() const { return std::nullopt; }

  // The stream as capture sessions share the camera: a session opens it for itself, replacing another
  // session's, and closes only its own, so a session that stops late (on a queue of its own) never ends
  // a newer session's stream. openStream returns the stream's number, which closeStream takes. Both
  // hold the stream lock across startStreaming or stopStreaming, so a sink must never open or close a
  // stream from inside a frame or failure it is handed.
  std::uint64_t openStream(const StreamRequest& request, FrameSink sink);
  void closeStream(std::uint64_t stream);

  // Starts delivering frames to `sink` as `request` asks, at the active frame rate; called through
  // openStream. A second start replaces the first.
  virtual void startStreaming(const StreamRequest& request, FrameSink sink) = 0;
  // Stops the stream; no frame reaches the sink once this has returned.
  virtual void stopStreaming() = 0;
  // One still at the active format's size, upright (portrait), BGRA; none when the camera has no frame.
  virtual std::optional<SampleBuffer> captureStill() = 0;

 protected:
  // An error when the camera refuses its configuration lock now; subclasses script failures here.
  virtual std::optional<Error> lockRefusal() const { return std::nullopt; }

 private:
  void requireLock(const char* setting) const;  // throws std::logic_error without the lock

  const CaptureDeviceDescription description_;
  std::mutex streamMutex_;                   // held across a stream's start or stop; guards the two below
  std::uint64_t openedStreams_ = 0;
  std::uint64_t openStream_ = 0;             // the stream running now; 0 when none
  mutable std::mutex mutex_;                 // guards everything below
  int locks_ = 0;                            // configuration locks held
  std::size_t activeFormat_ = 0;             // index into formats()
  MediaTime minFrameDuration_{1, 30};
  MediaTime maxFrameDuration_{1, 30};
  ExposureMode exposureMode_ = ExposureMode::continuousAutoExposure;
  MediaTime exposureDuration_{1, 60};
  float iso_ = 100;
  float exposureTargetBias_ = 0;
  FocusMode focusMode_ = FocusMode::continuousAutoFocus;
  double zoomFactor_ = 1;
  TorchMode torchMode_ = TorchMode::off;
};

}  // namespace platform
