#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace IMS {

// What one successful engine call hands to the delegate. The images are the delegate's own copies.
struct PreviewResult {
  std::optional<cv::Mat> frameImage;     // the frame, B, G, R, A, only when the caller asked to take it
  int32_t isUnitImage = 0;               // the action performed (3 for a bridge's first frame)
  int32_t isValidHintLines = 0;          // 1 when the hint fields describe a hint box
  int32_t currentHintLinesWidth = 0;     // width of the frame the hint box lies in
  int32_t currentHintLinesHeight = 0;    // its height
  int32_t currentHintP1x = 0;            // hint box corners in that frame, in order
  int32_t currentHintP1y = 0;
  int32_t currentHintP2x = 0;
  int32_t currentHintP2y = 0;
  int32_t currentHintP3x = 0;
  int32_t currentHintP3y = 0;
  int32_t currentHintP4x = 0;
  int32_t currentHintP4y = 0;
  int32_t currentHintOverlap = 0;        // percent of the last shot still in view
  int32_t currentHintStatus = 0;         // 0 when the hint box has a good shape
  int32_t currentImageFrameIndex = -1;   // frame index of the shot this call took, else -1
  std::vector<float> homography;         // that shot's previous_from_shot row by row (9 values), else empty
  std::vector<int32_t> pixelCor;         // its correspondences, 4 values per match, else empty
  int32_t bestPOV = -1;                  // frame index of the point-of-view shot; -1 without panorama
  std::optional<cv::Mat> previewImage;   // the panorama, R, G, B, for actions 1 to 4 when there is one
  std::optional<std::string> logString;  // the engine's text for actions 1 to 3, the stitching information for 4
};

// Receives the engine's answers from BrisoltBridge, on the thread that handed over the frame.
class ImageStitchMangerDelegate {
 public:
  virtual ~ImageStitchMangerDelegate() = default;

  // One successful engine call; never called for a failed one.
  virtual void didGetNewPreviewImage(const PreviewResult& result) = 0;
};

}  // namespace IMS
