#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct FrameDataOutput;

namespace lindqor {

// The engine's answer for one frame, as LindqorBridge returns it. Owns its boxes; the count is
// always the number of boxes held, so no read can pass their end.
class NSFrameDataOutput {
 public:
  NSFrameDataOutput() = default;
  // Copies `numberOfBoxes` x 4 floats from `boxes` when the count is positive and the pointer
  // present; otherwise holds no boxes.
  NSFrameDataOutput(bool isKeyframe, std::string localPath, std::string compressedPath, int32_t qualityType,
                    int32_t moveDirection, int32_t numberOfBoxes, const float* boxes);
  // A copy of the engine's record (paths read as UTF-8 up to their NUL).
  static NSFrameDataOutput fromRecord(const FrameDataOutput& record);

  bool isKeyframe() const { return isKeyframe_; }
  void setIsKeyframe(bool value) { isKeyframe_ = value; }
  const std::string& localPath() const { return localPath_; }
  void setLocalPath(std::string value) { localPath_ = std::move(value); }
  const std::string& compressedPath() const { return compressedPath_; }
  void setCompressedPath(std::string value) { compressedPath_ = std::move(value); }
  int32_t quality() const { return quality_; }
  void setQuality(int32_t value) { quality_ = value; }
  int32_t moveDirection() const { return moveDirection_; }
  void setMoveDirection(int32_t value) { moveDirection_ = value; }
  int32_t numberOfBoxes() const { return static_cast<int32_t>(boxes_.size() / 4); }
  // 4 floats per box: x, y, w, h, normalised to the frame.
  std::span<const float> boxes() const { return boxes_; }

  // Copies box `index` (4 floats) into `output`; false when `output` is missing or `index` is
  // outside 0 .. numberOfBoxes() - 1.
  bool getBoxAtIndex(int32_t index, float* output) const;
  // Replaces the boxes, 4 floats each; a trailing partial box is dropped.
  void setBoxes(std::vector<float> boxes);

 private:
  bool isKeyframe_ = false;     // the frame became a keyframe
  std::string localPath_;       // full-size keyframe JPEG, empty unless stored
  std::string compressedPath_;  // reduced keyframe JPEG, empty unless stored
  int32_t quality_ = 0;         // always 0 from the engine
  int32_t moveDirection_ = 0;   // 2 positive, 1 negative, 0 none
  std::vector<float> boxes_;    // 4 floats per box
};

}  // namespace lindqor
