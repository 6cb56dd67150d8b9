#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "Model/ShotRecords.h"
#include "Proxy/StitchCVProxy.h"
#include "photo/bridge/BrisoltBridge.h"
#include "photo/bridge/ImageStitchMangerDelegate.h"

namespace vantelle {

// The hint box `points` (x1, y1, ... x4, y4) shrunk along one axis, keeping the edge nearer the
// frame's border: vertically to `heightShrinkRatio` of its height when there is a gap of at least 10 %
// of `screenHeight` above or below it, else horizontally to `widthShrinkRatio` of its width.
// Unchanged unless there are 8 values, both sizes are positive and the box has a positive extent on
// both axes.
std::vector<std::int32_t> shrinkHintPoints(const std::vector<std::int32_t>& points, std::int32_t screenWidth,
                                           std::int32_t screenHeight, float heightShrinkRatio, float widthShrinkRatio);

// The engine's text for failure `code` as the screen shows it: the localized "error", "[code]: " and
// the localized message; none for codes without a message (0, -100, -1010 and others).
std::optional<std::string> photoEngineErrorText(std::int32_t code);

// The photo-series screen's way into the photo-stitching engine: one frame and action at a time,
// synchronously on the main thread, answered to the delegate on the main queue as a CVCallbackModel or
// an error text, each naming the action asked for. Made with make(); used on the main thread.
class StitchCV final : public IMS::ImageStitchMangerDelegate, public std::enable_shared_from_this<StitchCV> {
 public:
  static std::shared_ptr<StitchCV> make();

  std::shared_ptr<StitchCVProxy> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<StitchCVProxy> delegate) { delegate_ = std::move(delegate); }

  // Hands `pixelBuffer` (CV_8UC4: B, G, R, A, rows 4 x width bytes apart) to the engine with `type`;
  // dropped without a word while an engine call is under way. An answer follows on the main queue, or
  // an error for a code with a text and for every failed action other than track (a screen waiting
  // for that action's outcome must hear of it even when there is nothing to show).
  void handle(const cv::Mat& pixelBuffer, CVHandlerType type);

  // The engine's answer, during handle.
  void didGetNewPreviewImage(const IMS::PreviewResult& result) override;

 private:
  StitchCV() = default;
  std::optional<std::string> handleErrorCode(std::int32_t code);

  IMS::BrisoltBridge sdk_;
  std::weak_ptr<StitchCVProxy> delegate_;
  bool isInCV_ = false;  // a frame is inside the engine
  CVHandlerType requested_ = CVHandlerType::track;  // the action asked for with the frame inside the engine
};

}  // namespace vantelle
