#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lindqor {

// Bytes of pixels a frame of `bufferFormat` (0 NV21, 1 NV12, 2 and 4 three bytes per pixel, 3 four,
// 6 one) and this size holds, computed in 64 bits; none for another format or a dimension that
// is not positive.
std::optional<uint64_t> expectedFrameBufferSize(int64_t bufferFormat, int32_t frameWidth, int32_t frameHeight);

// One camera frame as flow capture control hands it to LindqorBridge. Byte buffers are empty
// when absent.
class NSFrameDataInput {
 public:
  // An empty frame, filled through the setters.
  NSFrameDataInput() = default;
  // Keeps the pixels only when their length is the format's expected size, and each motion
  // sample only when it holds exactly 12 bytes (3 floats).
  NSFrameDataInput(int64_t bufferFormat, int32_t frameWidth, int32_t frameHeight, int32_t orientation,
                   int64_t frameTimestamp, std::span<const uint8_t> frameBufferData,
                   std::span<const uint8_t> accelerometer, std::span<const uint8_t> gyroscope, int64_t imuTimestamp);

  int64_t bufferFormat() const { return bufferFormat_; }
  void setBufferFormat(int64_t value) { bufferFormat_ = value; }
  int32_t frameWidth() const { return frameWidth_; }
  void setFrameWidth(int32_t value) { frameWidth_ = value; }
  int32_t frameHeight() const { return frameHeight_; }
  void setFrameHeight(int32_t value) { frameHeight_ = value; }
  int32_t orientation() const { return orientation_; }
  void setOrientation(int32_t value) { orientation_ = value; }
  int64_t frameTimestamp() const { return frameTimestamp_; }
  void setFrameTimestamp(int64_t value) { frameTimestamp_ = value; }
  const std::vector<uint8_t>& frameBufferData() const { return frameBufferData_; }
  void setFrameBufferData(std::vector<uint8_t> value) { frameBufferData_ = std::move(value); }
  const std::vector<uint8_t>& accelerometerData() const { return accelerometerData_; }
  void setAccelerometerData(std::vector<uint8_t> value) { accelerometerData_ = std::move(value); }
  const std::vector<uint8_t>& gyroscopeData() const { return gyroscopeData_; }
  void setGyroscopeData(std::vector<uint8_t> value) { gyroscopeData_ = std::move(value); }
  int64_t imuTimestamp() const { return imuTimestamp_; }
  void setImuTimestamp(int64_t value) { imuTimestamp_ = value; }

  // Copies the accelerometer's 3 floats into `output`; false when `output` is missing or the
  // sample is not exactly 12 bytes.
  bool getAccelerometerData(float* output) const;
  // The same for the gyroscope.
  bool getGyroscopeData(float* output) const;
  // The pixels.
  const std::vector<uint8_t>& frameBufferPointer() const { return frameBufferData_; }
  // Their length in bytes.
  uint64_t frameBufferSize() const { return frameBufferData_.size(); }

 private:
  int64_t bufferFormat_ = 0;               // pixel layout code, see expectedFrameBufferSize
  int32_t frameWidth_ = 0;                 // pixels
  int32_t frameHeight_ = 0;                // pixels
  int32_t orientation_ = 0;                // degrees; the bridge always passes 90
  int64_t frameTimestamp_ = 0;             // milliseconds
  std::vector<uint8_t> frameBufferData_;   // the pixels
  std::vector<uint8_t> accelerometerData_; // 3 floats
  std::vector<uint8_t> gyroscopeData_;     // 3 floats
  int64_t imuTimestamp_ = 0;               // time of the motion samples
};

}  // namespace lindqor
