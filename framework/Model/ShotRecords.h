#pragma once

// The values exchanged between the photo-series screen, the photo-engine holder and the host: the action
// asked of the photo engine, its answer for one frame, one kept photo and the hint on screen. Images are
// cv::Mat in BGR order and shared when a record is copied (they are never changed once made); an empty
// matrix means no image. Every other field is copied.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vantelle {

// The action asked of the photo engine for one frame; the value is the engine's action code.
enum class CVHandlerType : std::int32_t {
  track = 0,   // track the live frame against the last shot
  take = 1,    // take this frame as a shot
  retake = 2,  // delete the last shot
  finish = 4,  // complete the series
};

// The engine's action code of `type`.
constexpr std::int32_t rawValue(CVHandlerType type) {
  return static_cast<std::int32_t>(type);
}

// The action with engine code `raw`: exactly 0, 1, 2 and 4; none for 3 (the engine's reset) and others.
std::optional<CVHandlerType> cvHandlerType(std::int32_t raw);

// The photo engine's answer for one frame, as the photo-engine holder hands it to the screen.
struct CVCallbackModel {
  cv::Mat lastImage;                     // the frame image returned with a shot; empty otherwise
  cv::Mat cvImage;                       // the panorama preview; empty when none
  std::vector<std::int32_t> hintPoints;  // hint box corners x1, y1, ... x4, y4, after the holder's scaling
  std::vector<double> homography;        // homography of the last shot (nine numbers); empty when none
  std::vector<double> pixelColor;        // pixel correspondences of the last shot (integers); empty when none
  std::int64_t bestPOV = 0;              // the engine's best point-of-view index
  bool hasHint = false;                  // the engine's hint status was 0
  std::int32_t hintLineWidth = 0;        // width of the image the hint corners are given in
  std::int32_t hintLineHeight = 0;       // height of that image
  bool isValidHintLines = false;         // the engine's hint-valid flag was 1
  std::int64_t frameIndex = 0;           // the engine's frame index
  std::int32_t hintOverlap = 0;          // overlap of the view with the last shot, percent
  CVHandlerType handleType = CVHandlerType::track;  // the action the engine performed
  // The action the screen asked for with this frame; it differs from handleType only for a holder's
  // first frame, which the engine takes as a reset whatever was asked.
  CVHandlerType requestedType = CVHandlerType::track;
};

// The action an answer to engine action `action` belongs to: 0, 1, 2 and 4 as themselves, every other
// action (the reset 3 included) track.
CVHandlerType handleTypeForAction(std::int32_t action);

// One kept photo of a photo series.
struct ParameterImager {
  std::string id;  // fresh UUID text; names the photo's file; the photo id towards the host
  std::optional<std::vector<double>> homography;  // the homography of the answer that produced the shot
  std::optional<std::vector<double>> pixelCor;    // the pixelColor of that answer
  std::int64_t bestPOV = 0;                       // the bestPOV of that answer
  std::int64_t frameIndex = 0;                    // the frameIndex of that answer
  std::string path;  // the photo file (id + ".jpg"); empty until the photo joins the list
};

// The hint shown on the photo-series screen.
struct HintText {
  std::string text;           // what the hint says
  std::int64_t priority = 0;  // larger wins
  double time = 0;            // when it was shown, seconds since 1970
};

}  // namespace vantelle
