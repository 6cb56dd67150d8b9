#include "platform/devices/FakeCaptureDevice.h"

#include <algorithm>
#include <utility>

namespace platform {

FakeCaptureDevice::FakeCaptureDevice(CaptureDeviceDescription description) : CaptureDevice(std::move(description)) {}

std::shared_ptr<FakeCaptureDevice> FakeCaptureDevice::standard(CaptureDeviceType type, std::string uniqueID) {
  CaptureDeviceDescription description;
  description.uniqueID = std::move(uniqueID);
  description.deviceType = type;
  for (const VideoDimensions size : {VideoDimensions{1280, 720}, VideoDimensions{1920, 1080}, VideoDimensions{3840, 2160}}) {
    description.formats.push_back({size, {{1, 30}}});
    description.formats.push_back({size, {{1, 60}}});
  }
  description.presets = {SessionPreset::hd1280x720, SessionPreset::hd1920x1080, SessionPreset::hd4K3840x2160};
  return std::make_shared<FakeCaptureDevice>(std::move(description));
}

void FakeCaptureDevice::setColor(std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha) {
  const std::lock_guard lock(mutex_);
  color_[0] = blue;
  color_[1] = green;
  color_[2] = red;
  color_[3] = alpha;
}

void FakeCaptureDevice::setRowAlignment(std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  rowAlignment_ = bytes;
}

void FakeCaptureDevice::setLockRefusal(std::optional<Error> error) {
  const std::lock_guard lock(mutex_);
  lockRefusal_ = std::move(error);
}

void FakeCaptureDevice::setInputRefusal(std::optional<Error> error) {
  const std::lock_guard lock(mutex_);
  inputRefusal_ = std::move(error);
}

void FakeCaptureDevice::setStillsAvailable(bool available) {
  const std::lock_guard lock(mutex_);
  stillsAvailable_ = available;
}

bool FakeCaptureDevice::isStreaming() const {
  const std::lock_guard lock(mutex_);
  return sink_.has_value();
}

StreamRequest FakeCaptureDevice::streamRequest() const {
  const std::lock_guard lock(mutex_);
  return request_;
}

int FakeCaptureDevice::lockRequests() const {
  const std::lock_guard lock(mutex_);
  return lockRequests_;
}

std::optional<Error> FakeCaptureDevice::lockRefusal() const {
  const std::lock_guard lock(mutex_);
  ++lockRequests_;
  return lockRefusal_;
}

std::optional<Error> FakeCaptureDevice::inputRefusal() const {
  const std::lock_guard lock(mutex_);
  return inputRefusal_;
}

void FakeCaptureDevice::startStreaming(const StreamRequest& request, FrameSink sink) {
  const std::lock_guard lock(mutex_);
  request_ = request;
  sink_ = std::move(sink);
}

void FakeCaptureDevice::stopStreaming() {
  const std::lock_guard lock(mutex_);
  sink_.reset();
}

SampleBuffer FakeCaptureDevice::frame(PixelFormat format, VideoOrientation orientation, MediaTime time) const {
  const VideoDimensions sensor = activeFormatDimensions();
  const bool upright = quarterTurnsFromSensor(orientation) % 2 == 1;
  const int width = upright ? sensor.height : sensor.width;
  const int height = upright ? sensor.width : sensor.height;
  const std::lock_guard lock(mutex_);
  SampleBuffer buffer = makeSampleBuffer(format, width, height, time, rowAlignment_);
  if (format == PixelFormat::bgra) {
    for (int row = 0; row < height; ++row) {
      std::uint8_t* pixel = buffer.planes[0].data + buffer.planes[0].bytesPerRow * row;
      for (int column = 0; column < width; ++column, pixel += 4) std::copy_n(color_, 4, pixel);
    }
    return buffer;
  }
  // BT.601 video range.
  const double b = color_[0], g = color_[1], r = color_[2];
  const auto byte = [](double value) { return static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); };
  const std::uint8_t luma = byte(16 + 0.257 * r + 0.504 * g + 0.098 * b);
  const std::uint8_t cb = byte(128 - 0.148 * r - 0.291 * g + 0.439 * b);
  const std::uint8_t cr = byte(128 + 0.439 * r - 0.368 * g - 0.071 * b);
  for (int row = 0; row < height; ++row) std::fill_n(buffer.planes[0].data + buffer.planes[0].bytesPerRow * row, width, luma);
  for (int row = 0; row < height / 2; ++row) {
    std::uint8_t* pair = buffer.planes[1].data + buffer.planes[1].bytesPerRow * row;
    for (int column = 0; column < width / 2; ++column, pair += 2) {
      pair[0] = cb;
      pair[1] = cr;
    }
  }
  return buffer;
}

bool FakeCaptureDevice::deliverFrame(MediaTime time, FrameConsumed consumed) {
  std::optional<FrameSink> sink;
  StreamRequest request;
  {
    const std::lock_guard lock(mutex_);
    sink = sink_;
    request = request_;
  }
  if (!sink) return false;
  sink->frame(frame(request.pixelFormat, request.orientation, time), std::move(consumed));
  return true;
}

bool FakeCaptureDevice::failStream(const Error& error) {
  std::optional<FrameSink> sink;
  {
    const std::lock_guard lock(mutex_);
    sink = std::exchange(sink_, std::nullopt);
  }
  if (!sink) return false;
  sink->failure(error);
  return true;
}

std::optional<SampleBuffer> FakeCaptureDevice::captureStill() {
  {
    const std::lock_guard lock(mutex_);
    if (!stillsAvailable_) return std::nullopt;
  }
  return frame(PixelFormat::bgra, VideoOrientation::portrait, MediaTime{0, 600});
}

}  // namespace platform
