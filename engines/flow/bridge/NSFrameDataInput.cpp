#include "flow/bridge/NSFrameDataInput.h"

#include <cstring>

namespace lindqor {

namespace {

constexpr size_t kMotionBytes = 3 * sizeof(float);

bool copyMotion(const std::vector<uint8_t>& sample, float* output) {
  if (output == nullptr || sample.size() != kMotionBytes) return false;
  std::memcpy(output, sample.data(), kMotionBytes);
  return true;
}

std::vector<uint8_t> motionOrEmpty(std::span<const uint8_t> sample) {
  if (sample.size() != kMotionBytes) return {};
  return {sample.begin(), sample.end()};
}

}  // namespace

std::optional<uint64_t> expectedFrameBufferSize(int64_t bufferFormat, int32_t frameWidth, int32_t frameHeight) {
  if (frameWidth <= 0 || frameHeight <= 0) return std::nullopt;
  const uint64_t pixels = uint64_t(frameWidth) * uint64_t(frameHeight);  // below 2^62: no product overflows
  switch (bufferFormat) {
    case 0:
    case 1:
      return pixels * 3 / 2;
    case 2:
    case 4:
      return pixels * 3;
    case 3:
      return pixels * 4;
    case 6:
      return pixels;
    default:
      return std::nullopt;
  }
}

NSFrameDataInput::NSFrameDataInput(int64_t bufferFormat, int32_t frameWidth, int32_t frameHeight, int32_t orientation,
                                   int64_t frameTimestamp, std::span<const uint8_t> frameBufferData,
                                   std::span<const uint8_t> accelerometer, std::span<const uint8_t> gyroscope,
                                   int64_t imuTimestamp)
    : bufferFormat_(bufferFormat),
      frameWidth_(frameWidth),
      frameHeight_(frameHeight),
      orientation_(orientation),
      frameTimestamp_(frameTimestamp),
      accelerometerData_(motionOrEmpty(accelerometer)),
      gyroscopeData_(motionOrEmpty(gyroscope)),
      imuTimestamp_(imuTimestamp) {
  if (frameBufferData.size() == expectedFrameBufferSize(bufferFormat, frameWidth, frameHeight).value_or(0)) {
    frameBufferData_.assign(frameBufferData.begin(), frameBufferData.end());
  }
}

bool NSFrameDataInput::getAccelerometerData(float* output) const { return copyMotion(accelerometerData_, output); }

bool NSFrameDataInput::getGyroscopeData(float* output) const { return copyMotion(gyroscopeData_, output); }

}  // namespace lindqor
