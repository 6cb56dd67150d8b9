#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "photo/bridge/ImageStitchMangerDelegate.h"
#include "photo/bridge/PixelBufferView.h"
#include "photo/cpp/ImagesStitchInterface.h"

namespace IMS {

// The interface layer's way into the photo engine: one frame and one action per call, answered
// synchronously through the delegate. The engine is process-wide and the first frame of every
// bridge resets it, so a bridge is one photo series. Calls must not overlap.
class BrisoltBridge {
 public:
  BrisoltBridge() = default;
  BrisoltBridge(const BrisoltBridge&) = delete;
  BrisoltBridge& operator=(const BrisoltBridge&) = delete;

  // Runs `isUnitImage` (0 track, 1 take, 2 delete the last shot, 4 complete; the first frame
  // resets) on the frame and returns the engine's code. On 0 the delegate, when there is one, has
  // received the answer before this returns. A frame without data, with rows shorter than
  // width x 4 bytes or a side outside 1..kMaxFrameSide gets kStitchBadFrame and reaches no engine.
  int32_t handleSampleBuffer(const PixelBufferView& buffer, int32_t isUnitImage);

  // The older entry: drops the frame while another is inside it, chooses the action by the frame
  // count (reset first, take every tenth, else track) and delivers nothing.
  void handleSampleBuffer(const PixelBufferView& sampleBuffer);

  // A copy of the frame's pixels, B, G, R, A (CV_8UC4).
  static cv::Mat imageFromSampleBuffer(const PixelBufferView& buffer);

  // The receiver of answers; held weakly, so a receiver that is gone receives nothing.
  std::weak_ptr<ImageStitchMangerDelegate> delegate() const { return _delegate; }
  void setDelegate(std::weak_ptr<ImageStitchMangerDelegate> delegate) { _delegate = std::move(delegate); }

  // Frames the engine has read through this bridge.
  int32_t currentFrameIndex() const { return m_currentFrameIndex; }

 private:
  // Hands one frame to the engine; the frame counts only when the engine could read it.
  int32_t runEngine(const PixelBufferView& buffer, int32_t action, _OUTPUTDATA& out);

  int32_t m_currentFrameIndex = 0;                    // frames the engine has read
  std::atomic<bool> waitHandle = false;               // a frame is inside the older entry
  std::weak_ptr<ImageStitchMangerDelegate> _delegate;  // receiver of answers
};

}  // namespace IMS
