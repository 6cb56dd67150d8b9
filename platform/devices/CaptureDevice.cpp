/*
 * Keeps a camera's settings behind one mutex and the numbering of its frame streams behind
 * another, so reading a setting does not wait for a stream to start or stop. Callers take
 * lockForConfiguration, change settings, then call unlockForConfiguration; the setters check the
 * count of held locks through requireLock. The description is const after construction, so its
 * lists and limits are read without a mutex, while the active format is an index into its format
 * list.
 */
#include "platform/devices/CaptureDevice.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace platform {
namespace {

// Whether duration `a` is shorter than `b`.
bool shorter(MediaTime a, MediaTime b) {
  // Cross-multiplies instead of dividing, so nothing is rounded: 1/60 against 1/30 compares 1 * 30
  // < 1 * 60, which is true. This holds for positive timescales. The 128-bit products keep large
  // values from overflowing.
  return static_cast<__int128>(a.value) * b.timescale < static_cast<__int128>(b.value) * a.timescale;
}

std::string numberText(double value) {
  char digits[32];
  // to_chars writes no terminating zero, so the returned end pointer bounds the string. It gives
  // the shortest text that reads back as the same value, so 30.0 prints as "30"; 32 characters are
  // enough for any double.
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

template <class T>
bool contains(const std::vector<T>& values, T value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

std::string_view identifier(CaptureDeviceType type) {
  switch (type) {
    case CaptureDeviceType::builtInWideAngleCamera: return "AVCaptureDeviceTypeBuiltInWideAngleCamera";
    case CaptureDeviceType::builtInUltraWideCamera: return "AVCaptureDeviceTypeBuiltInUltraWideCamera";
    case CaptureDeviceType::builtInTelephotoCamera: return "AVCaptureDeviceTypeBuiltInTelephotoCamera";
    case CaptureDeviceType::builtInDualCamera: return "AVCaptureDeviceTypeBuiltInDualCamera";
    case CaptureDeviceType::builtInTrueDepthCamera: return "AVCaptureDeviceTypeBuiltInTrueDepthCamera";
  }
  return "";
}

VideoDimensions dimensions(SessionPreset preset) {
  switch (preset) {
    case SessionPreset::hd1280x720: return {1280, 720};
    case SessionPreset::hd1920x1080: return {1920, 1080};
    case SessionPreset::hd4K3840x2160: return {3840, 2160};
  }
  // Reached only for a value outside the enumerators; gives 0x0.
  return {};
}

int quarterTurnsFromSensor(VideoOrientation orientation) {
  switch (orientation) {
    case VideoOrientation::landscapeRight: return 0;
    // One turn swaps the sides: a 1920x1080 sensor picture becomes 1080x1920.
    case VideoOrientation::portrait: return 1;
    case VideoOrientation::landscapeLeft: return 2;
    case VideoOrientation::portraitUpsideDown: return 3;
  }
  return 0;
}

std::string description(const CaptureDeviceFormat& format) {
  std::string text = "<" + numberText(format.dimensions.width) + "x" + numberText(format.dimensions.height) + ", {";
  for (const auto& range : format.videoSupportedFrameRateRanges) {
    // Ranges are separated by a space alone, as in "{ 1-30 fps 1-60 fps }"; without ranges the
    // braces hold one space.
    text += " " + numberText(range.minFrameRate) + "-" + numberText(range.maxFrameRate) + " fps";
  }
  return text + " }>";
}

std::string description(const std::optional<CaptureDeviceFormat>& format) {
  return format ? description(*format) : "nil";
}

CaptureDevice::CaptureDevice(CaptureDeviceDescription description) : description_(std::move(description)) {
  // Index 0 is the starting active format, and later code indexes the list unchecked, so it must
  // not be empty.
  if (description_.formats.empty()) throw std::invalid_argument("CaptureDevice: a camera needs a format");
}

std::uint64_t CaptureDevice::openStream(const StreamRequest& request, FrameSink sink) {
  const std::lock_guard lock(streamMutex_);
  // Counting up before use makes the first number 1, leaving 0 free to mean no stream. Overwriting
  // openStream_ makes the previous holder's number stale.
  openStream_ = ++openedStreams_;
  startStreaming(request, std::move(sink));
  return openStream_;
}

void CaptureDevice::closeStream(std::uint64_t stream) {
  const std::lock_guard lock(streamMutex_);
  // If one session opened stream 1 and another then opened stream 2, closeStream(1) returns here
  // and stream 2 keeps running. Closing the same stream twice is likewise harmless.
  if (stream == 0 || stream != openStream_) return;
  openStream_ = 0;
  stopStreaming();
}

std::optional<Error> CaptureDevice::lockForConfiguration() {
  // Asked before mutex_ is taken, so an override may call the getters; the mutex is not recursive
  // and would deadlock otherwise.
  if (auto refusal = lockRefusal()) return refusal;
  const std::lock_guard lock(mutex_);
  // Locks are counted, so two calls need two unlocks before settings are closed again.
  ++locks_;
  return std::nullopt;
}

void CaptureDevice::unlockForConfiguration() {
  const std::lock_guard lock(mutex_);
  // A surplus unlock is ignored, which keeps the count from going below zero and cancelling a
  // later lock.
  if (locks_ > 0) --locks_;
}

// Reads locks_ without locking, so the caller must already hold mutex_.
void CaptureDevice::requireLock(const char* setting) const {
  if (locks_ == 0) throw std::logic_error(std::string("CaptureDevice: ") + setting + " set without the configuration lock");
}

CaptureDeviceFormat CaptureDevice::activeFormat() const {
  const std::lock_guard lock(mutex_);
  return description_.formats[activeFormat_];
}

void CaptureDevice::setActiveFormat(const CaptureDeviceFormat& format) {
  const auto& formats = description_.formats;
  const auto found = std::find(formats.begin(), formats.end(), format);
  if (found == formats.end()) throw std::invalid_argument("CaptureDevice: the format is not one of the camera's");
  const std::lock_guard lock(mutex_);
  requireLock("activeFormat");
  activeFormat_ = static_cast<std::size_t>(found - formats.begin());
  // Both durations go back to 1/30 s, so custom frame durations must be set after the format, not
  // before.
  minFrameDuration_ = maxFrameDuration_ = MediaTime{1, 30};
}

MediaTime CaptureDevice::activeVideoMinFrameDuration() const {
  const std::lock_guard lock(mutex_);
  return minFrameDuration_;
}

MediaTime CaptureDevice::activeVideoMaxFrameDuration() const {
  const std::lock_guard lock(mutex_);
  return maxFrameDuration_;
}

void CaptureDevice::setActiveVideoMinFrameDuration(MediaTime duration) {
  const std::lock_guard lock(mutex_);
  requireLock("activeVideoMinFrameDuration");
  minFrameDuration_ = duration;
}

void CaptureDevice::setActiveVideoMaxFrameDuration(MediaTime duration) {
  const std::lock_guard lock(mutex_);
  requireLock("activeVideoMaxFrameDuration");
  maxFrameDuration_ = duration;
}

bool CaptureDevice::supportsSessionPreset(SessionPreset preset) const { return contains(description_.presets, preset); }

bool CaptureDevice::applySessionPreset(SessionPreset preset) {
  const auto& formats = description_.formats;
  // Takes the first match in list order: of two 1920x1080 formats, the one listed earlier wins,
  // whatever its frame rates.
  const auto found = std::find_if(formats.begin(), formats.end(),
                                  [&](const CaptureDeviceFormat& f) { return f.dimensions == dimensions(preset); });
  // Returns before anything is changed, so the old format and durations stay in force.
  if (found == formats.end()) return false;
  const std::lock_guard lock(mutex_);
  activeFormat_ = static_cast<std::size_t>(found - formats.begin());
  minFrameDuration_ = maxFrameDuration_ = MediaTime{1, 30};
  return true;
}

bool CaptureDevice::isExposureModeSupported(ExposureMode mode) const { return contains(description_.exposureModes, mode); }

ExposureMode CaptureDevice::exposureMode() const {
  const std::lock_guard lock(mutex_);
  return exposureMode_;
}

void CaptureDevice::setExposureMode(ExposureMode mode) {
  // Support is checked before the lock, so an unsupported mode gives std::invalid_argument even
  // when no lock is held.
  if (!isExposureModeSupported(mode)) throw std::invalid_argument("CaptureDevice: exposure mode not supported");
  const std::lock_guard lock(mutex_);
  requireLock("exposureMode");
  // Only the mode changes; the stored duration and ISO keep their last values.
  exposureMode_ = mode;
}

MediaTime CaptureDevice::exposureDuration() const {
  const std::lock_guard lock(mutex_);
  return exposureDuration_;
}

float CaptureDevice::iso() const {
  const std::lock_guard lock(mutex_);
  return iso_;
}

void CaptureDevice::setExposureModeCustom(MediaTime duration, float iso) {
  if (!isExposureModeSupported(ExposureMode::custom)) throw std::invalid_argument("CaptureDevice: no custom exposure");
  const std::lock_guard lock(mutex_);
  requireLock("custom exposure");
  // The limits come from the active format, so they are read under the same mutex hold that stores
  // the values; the format cannot change in between.
  const auto& format = description_.formats[activeFormat_];
  // Validity is tested first, so an invalid time is never compared. With limits of 1/100000 to 1/3
  // s and ISO 25 to 3200, 1/50 s at ISO 400 passes, while 1/2 s throws because 1/3 is shorter. The
  // limits themselves are allowed. A throw leaves mode, duration and ISO as they were.
  if (!duration.isValid() || shorter(duration, format.minExposureDuration) ||
      shorter(format.maxExposureDuration, duration) || !(iso >= format.minISO && iso <= format.maxISO)) {
    throw std::out_of_range("CaptureDevice: custom exposure outside the active format's ranges");
  }
  exposureMode_ = ExposureMode::custom;
  exposureDuration_ = duration;
  iso_ = iso;
}

float CaptureDevice::exposureTargetBias() const {
  const std::lock_guard lock(mutex_);
  return exposureTargetBias_;
}

void CaptureDevice::setExposureTargetBias(float bias) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too; testing
  // for below or above would let it through.
  if (!(bias >= description_.minExposureTargetBias && bias <= description_.maxExposureTargetBias)) {
    throw std::out_of_range("CaptureDevice: exposure target bias outside its range");
  }
  const std::lock_guard lock(mutex_);
  requireLock("exposureTargetBias");
  exposureTargetBias_ = bias;
}

bool CaptureDevice::isFocusModeSupported(FocusMode mode) const { return contains(description_.focusModes, mode); }

FocusMode CaptureDevice::focusMode() const {
  const std::lock_guard lock(mutex_);
  return focusMode_;
}

void CaptureDevice::setFocusMode(FocusMode mode) {
  if (!isFocusModeSupported(mode)) throw std::invalid_argument("CaptureDevice: focus mode not supported");
  const std::lock_guard lock(mutex_);
  requireLock("focusMode");
  focusMode_ = mode;
}

double CaptureDevice::videoZoomFactor() const {
  const std::lock_guard lock(mutex_);
  return zoomFactor_;
}

void CaptureDevice::setVideoZoomFactor(double factor) {
  // Both ends are allowed and NaN is refused: with a range of 1 to 16, 16 passes and 16.5 throws.
  if (!(factor >= description_.minAvailableVideoZoomFactor && factor <= description_.maxAvailableVideoZoomFactor)) {
    throw std::out_of_range("CaptureDevice: zoom factor outside the available range");
  }
  const std::lock_guard lock(mutex_);
  requireLock("videoZoomFactor");
  zoomFactor_ = factor;
}

TorchMode CaptureDevice::torchMode() const {
  const std::lock_guard lock(mutex_);
  return torchMode_;
}

void CaptureDevice::setTorchMode(TorchMode mode) {
  // Without a torch every mode is refused, including off.
  if (!description_.hasTorch) throw std::invalid_argument("CaptureDevice: no torch");
  const std::lock_guard lock(mutex_);
  requireLock("torchMode");
  torchMode_ = mode;
}

bool CaptureDevice::supportsPixelFormat(PixelFormat format) const { return contains(description_.pixelFormats, format); }

}  // namespace platform
