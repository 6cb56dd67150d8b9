#include "photo/bridge/BrisoltBridge.h"

#include <cstring>
#include <exception>
#include <vector>

#include "photo/cpp/ImagesStitch.h"
#include "photo/cpp/StitchResultCode.h"

namespace IMS {
namespace {

// The older entry takes a shot on every frame whose count is a multiple of this.
constexpr int32_t kLegacyTakeEvery = 10;

// Whether the frame's bytes can be read as described; byte counts in 64 bits.
bool readable(const PixelBufferView& buffer) {
  return buffer.data != nullptr && buffer.width > 0 && buffer.height > 0 && buffer.width <= kMaxFrameSide &&
         buffer.height <= kMaxFrameSide && buffer.bytesPerRow >= std::size_t{4} * static_cast<std::size_t>(buffer.width);
}

// The frame's pixels as rows of exactly width x 4 bytes: the buffer itself when its rows are
// packed, else a copy in `storage`.
const unsigned char* packedPixels(const PixelBufferView& buffer, std::vector<unsigned char>& storage) {
  const std::size_t row = std::size_t{4} * static_cast<std::size_t>(buffer.width);
  if (buffer.bytesPerRow == row) return buffer.data;
  storage.resize(row * static_cast<std::size_t>(buffer.height));
  for (int y = 0; y < buffer.height; ++y) {
    std::memcpy(storage.data() + row * static_cast<std::size_t>(y), buffer.data + buffer.bytesPerRow * static_cast<std::size_t>(y), row);
  }
  return storage.data();
}

}  // namespace

int32_t BrisoltBridge::handleSampleBuffer(const PixelBufferView& buffer, int32_t isUnitImage) {
  PreviewResult result;
  try {
    _OUTPUTDATA out;
    const int32_t code = runEngine(buffer, isUnitImage, out);
    if (code != kStitchOk) return code;
    if (_delegate.expired()) return kStitchOk;

    // Images and arrays only for a receiver; tracking then costs the engine call alone.
    if (isUnitImage == SNAP) result.frameImage = imageFromSampleBuffer(buffer);
    result.isUnitImage = out.action;
    result.isValidHintLines = out.isValidHintLines;
    result.currentHintLinesWidth = out.hintLinesWidth;
    result.currentHintLinesHeight = out.hintLinesHeight;
    result.currentHintP1x = out.p1x;
    result.currentHintP1y = out.p1y;
    result.currentHintP2x = out.p2x;
    result.currentHintP2y = out.p2y;
    result.currentHintP3x = out.p3x;
    result.currentHintP3y = out.p3y;
    result.currentHintP4x = out.p4x;
    result.currentHintP4y = out.p4y;
    result.currentHintOverlap = out.overlap;
    result.currentHintStatus = out.status;
    result.currentImageFrameIndex = out.frameId;
    if (!out.homography.empty()) {
      result.homography.assign(out.homo.begin(), out.homo.end());
      if (out.pixelCor) result.pixelCor.assign(out.pixelCor, out.pixelCor + out.pixelCorLen);
    }
    result.bestPOV = out.bestPOV;
    if (out.action >= SNAP && !out.panorama.empty()) result.previewImage = out.panorama.clone();
    if (out.action == COMPLETE) {
      result.logString = out.stitchingInfo;
    } else if (out.action != TRACK) {
      result.logString = out.logString;
    }
  } catch (const std::exception&) {
    return kStitchException;
  }
  // Locked only now, so a receiver released while the engine ran receives nothing.
  if (const std::shared_ptr<ImageStitchMangerDelegate> receiver = _delegate.lock()) {
    receiver->didGetNewPreviewImage(result);
  }
  return kStitchOk;
}

void BrisoltBridge::handleSampleBuffer(const PixelBufferView& sampleBuffer) {
  if (waitHandle.exchange(true)) return;
  const int32_t action = m_currentFrameIndex % kLegacyTakeEvery == 0 ? SNAP : TRACK;
  try {
    _OUTPUTDATA out;
    runEngine(sampleBuffer, action, out);
  } catch (const std::exception&) {
    // The older entry has never reported anything.
  }
  waitHandle = false;
}

cv::Mat BrisoltBridge::imageFromSampleBuffer(const PixelBufferView& buffer) {
  if (!readable(buffer)) return cv::Mat();
  return cv::Mat(buffer.height, buffer.width, CV_8UC4, const_cast<unsigned char*>(buffer.data), buffer.bytesPerRow)
      .clone();
}

int32_t BrisoltBridge::runEngine(const PixelBufferView& buffer, int32_t action, _OUTPUTDATA& out) {
  if (!readable(buffer)) return kStitchBadFrame;
  std::vector<unsigned char> storage;
  _INPUTDATA in;
  in.width = buffer.width;
  in.height = buffer.height;
  in.data = packedPixels(buffer, storage);
  in.action = m_currentFrameIndex == 0 ? static_cast<int32_t>(RESET) : action;
  in.frameIndex = m_currentFrameIndex;
  const int32_t code = ImagesStitch::getInstance()->ImagesStitchInterface(in, out);
  // A frame the engine could not read reset nothing, so the next one must still be the first.
  if (code != kStitchBadFrame) ++m_currentFrameIndex;
  return code;
}

}  // namespace IMS
