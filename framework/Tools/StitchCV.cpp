#include "Tools/StitchCV.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Utils/LocalizationHelper.h"
#include "Utils/Log.h"
#include "Utils/NumberText.h"
#include "platform/dispatch/MainExecutor.h"

namespace vantelle {
namespace {

// The message key of engine failure `code`; none for codes the screen is not told about.
std::optional<std::string_view> messageKey(std::int32_t code) {
  switch (code) {
    case -1009: return "Exceeded %@ number of images in one task";
    case -1008: return "Poor image stitching quality. Please retake";
    case -1007:
    case -1005:
    case -1004:
    case -1003:
    case -1000: return "Error in image stitching. Please retake";
    case -1006:
    case -1002: return "Inconsistent angle in the current image. Please retake";
    case -1001: return "Too far away from the previous image. Return to previous camera position";
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<std::int32_t> shrinkHintPoints(const std::vector<std::int32_t>& points, std::int32_t screenWidth,
                                           std::int32_t screenHeight, float heightShrinkRatio, float widthShrinkRatio) {
  if (points.size() != 8 || screenWidth <= 0 || screenHeight <= 0) return points;
  std::int64_t minX = points[0], maxX = points[0], minY = points[1], maxY = points[1];
  for (std::size_t i = 0; i < 8; i += 2) {
    minX = std::min<std::int64_t>(minX, points[i]);
    maxX = std::max<std::int64_t>(maxX, points[i]);
    minY = std::min<std::int64_t>(minY, points[i + 1]);
    maxY = std::max<std::int64_t>(maxY, points[i + 1]);
  }
  const std::int64_t width = maxX - minX;
  const std::int64_t height = maxY - minY;
  if (width <= 0 || height <= 0) return points;

  // Moves every value of one axis (offset 0: x, 1: y) across `limit` onto it, from below or above. The
  // kept length is held in 64 bits: the extents of 32-bit corners need 33 (the ratios are at most 1, so
  // the limit lies within the box).
  std::vector<std::int32_t> shrunk = points;
  const auto clampAxis = [&](std::size_t axis, std::int64_t limit, bool raiseLowValues) {
    for (std::size_t i = axis; i < 8; i += 2) {
      if (raiseLowValues ? shrunk[i] < limit : shrunk[i] > limit) shrunk[i] = static_cast<std::int32_t>(limit);
    }
  };
  const float top = static_cast<float>(minY) / static_cast<float>(screenHeight);
  const float bottom = static_cast<float>(screenHeight - maxY) / static_cast<float>(screenHeight);
  if (std::max(top, bottom) >= 0.1f) {
    const auto kept = static_cast<std::int64_t>(static_cast<float>(height) * heightShrinkRatio);
    if (bottom < top) {
      clampAxis(1, maxY - kept, true);  // the bottom edge stays
    } else {
      clampAxis(1, minY + kept, false);  // the top edge stays
    }
    return shrunk;
  }
  const auto kept = static_cast<std::int64_t>(static_cast<float>(width) * widthShrinkRatio);
  const float left = static_cast<float>(minX) / static_cast<float>(screenWidth);
  const float right = static_cast<float>(screenWidth - maxX) / static_cast<float>(screenWidth);
  if (right < left) {
    clampAxis(0, maxX - kept, true);  // the right edge stays
  } else {
    clampAxis(0, minX + kept, false);  // the left edge stays
  }
  return shrunk;
}

std::optional<std::string> photoEngineErrorText(std::int32_t code) {
  const auto key = messageKey(code);
  if (!key) return std::nullopt;
  const auto& localization = LocalizationHelper::shared();
  std::string message = localization.localizedString(*key);
  if (code == -1009) {
    if (const auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, "100");
  }
  return localization.localizedString("error") + "[" + integerText(code) + "]: " + message;
}

std::shared_ptr<StitchCV> StitchCV::make() {
  std::shared_ptr<StitchCV> holder(new StitchCV);
  holder->sdk_.setDelegate(holder);
  return holder;
}

void StitchCV::handle(const cv::Mat& pixelBuffer, CVHandlerType type) {
  if (isInCV_) return;
  isInCV_ = true;
  requested_ = type;
  const IMS::PixelBufferView view{pixelBuffer.data, pixelBuffer.cols, pixelBuffer.rows, pixelBuffer.step};
  const std::int32_t code = sdk_.handleSampleBuffer(view, rawValue(type));
  const auto text = handleErrorCode(code);
  if (!text && (code == 0 || type == CVHandlerType::track)) return;
  platform::mainExecutor()->post([weak = weak_from_this(), text = text.value_or(""), code, type] {
    const auto self = weak.lock();
    const auto delegate = self ? self->delegate() : nullptr;
    if (delegate) delegate->catchedError(text, code, type);
  });
}

std::optional<std::string> StitchCV::handleErrorCode(std::int32_t code) {
  isInCV_ = false;
  return photoEngineErrorText(code);
}

void StitchCV::didGetNewPreviewImage(const IMS::PreviewResult& result) {
  if (result.logString) Log::log(*result.logString, "JNILog", LogType::info);
  CVCallbackModel model;
  if (result.frameImage && !result.frameImage->empty()) cv::cvtColor(*result.frameImage, model.lastImage, cv::COLOR_BGRA2BGR);
  if (result.previewImage && !result.previewImage->empty()) cv::cvtColor(*result.previewImage, model.cvImage, cv::COLOR_RGB2BGR);
  model.hintPoints = shrinkHintPoints({result.currentHintP1x, result.currentHintP1y, result.currentHintP2x,
                                       result.currentHintP2y, result.currentHintP3x, result.currentHintP3y,
                                       result.currentHintP4x, result.currentHintP4y},
                                      result.currentHintLinesWidth, result.currentHintLinesHeight, 0.85f, 0.85f);
  model.homography.assign(result.homography.begin(), result.homography.end());
  model.pixelColor.assign(result.pixelCor.begin(), result.pixelCor.end());
  model.bestPOV = result.bestPOV;
  model.hasHint = result.currentHintStatus == 0;
  model.hintLineWidth = result.currentHintLinesWidth;
  model.hintLineHeight = result.currentHintLinesHeight;
  model.isValidHintLines = result.isValidHintLines == 1;
  model.frameIndex = result.currentImageFrameIndex;
  model.hintOverlap = result.currentHintOverlap;
  model.handleType = handleTypeForAction(result.isUnitImage);
  model.requestedType = requested_;
  platform::mainExecutor()->post([self = shared_from_this(), model = std::move(model)] {
    if (auto delegate = self->delegate()) delegate->success(model);
    self->isInCV_ = false;
  });
}

}  // namespace vantelle
