#include "flow/bridge/NSFrameDataOutput.h"

#include <algorithm>
#include <cstring>

#include "flow/src/common/records.h"

namespace lindqor {

NSFrameDataOutput::NSFrameDataOutput(bool isKeyframe, std::string localPath, std::string compressedPath,
                                     int32_t qualityType, int32_t moveDirection, int32_t numberOfBoxes,
                                     const float* boxes)
    : isKeyframe_(isKeyframe),
      localPath_(std::move(localPath)),
      compressedPath_(std::move(compressedPath)),
      quality_(qualityType),
      moveDirection_(moveDirection) {
  if (numberOfBoxes > 0 && boxes != nullptr) boxes_.assign(boxes, boxes + size_t(numberOfBoxes) * 4);
}

NSFrameDataOutput NSFrameDataOutput::fromRecord(const FrameDataOutput& record) {
  const auto text = [](const char (&field)[256]) { return std::string(field, strnlen(field, sizeof field)); };
  return NSFrameDataOutput(record.isKeyframe, text(record.localPath), text(record.compressedPath), record.quality,
                           record.moveDirection, record.numberOfBoxes, record.boxes);
}

bool NSFrameDataOutput::getBoxAtIndex(int32_t index, float* output) const {
  if (output == nullptr || index < 0 || index >= numberOfBoxes()) return false;
  std::copy_n(boxes_.begin() + ptrdiff_t(index) * 4, 4, output);
  return true;
}

void NSFrameDataOutput::setBoxes(std::vector<float> boxes) {
  boxes.resize(boxes.size() / 4 * 4);
  boxes_ = std::move(boxes);
}

}  // namespace lindqor
