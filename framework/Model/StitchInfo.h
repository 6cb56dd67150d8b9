#pragma once

// The photo series' stitching-information record, handed to the host as JSON text with the panorama:
// for each photo after the first, the homography the photo engine computed for it, and which photo is
// the reference view. Its "stitchingInfoVersion" is 0; the video and flow modes send other texts.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/JsonCoding.h"

namespace vantelle {

// One image point.
struct ModelPoint {
  float x = 0;  // pixels
  float y = 0;  // pixels
};

// One point correspondence between the two photos of a pair; either point may be absent.
struct ModelPointPair {
  std::optional<ModelPoint> point1;  // in the earlier photo
  std::optional<ModelPoint> point2;  // in the later photo
};

// One pair of neighbouring photos.
struct ModelPairs {
  std::int64_t image1Index = 0;   // 0-based position of the earlier photo
  std::int64_t image2Index = 0;   // 0-based position of the later photo
  std::vector<float> homography;  // the later photo's homography from the engine (nine values)
  std::vector<ModelPointPair> pixelCorrespondence;  // point correspondences of the two photos
  std::int64_t retryHomo = 0;                       // integer flag; always 0 in the texts we build
};

// The whole record.
struct ModelStitchInfo {
  double resize = 0;             // scale factor stated with the homographies (1/12 in the photo series)
  std::int64_t bestPov = 0;      // 0-based position of the reference photo
  std::vector<ModelPairs> pair;  // one entry per pair of neighbouring photos, in series order
  std::int64_t retryHomo = 0;    // integer flag; always 0 in the texts we build
  std::int64_t stitchingInfoVersion = 0;  // form of the text; 0 for this record
};

// The JSON forms: every member written, except that an absent point is left out. Floats are written
// with the fewest digits that read back to the same float; writing fails on a non-finite number.
nlohmann::json toJson(const ModelPoint& point);
nlohmann::json toJson(const ModelPointPair& pair);
nlohmann::json toJson(const ModelPairs& pairs);
nlohmann::json toJson(const ModelStitchInfo& info);

// A record from its JSON text: every member of ModelStitchInfo and ModelPairs required, x and y of a point
// required, the points of a pair optional (null counts as absent); other members ignored.
Decoded<ModelStitchInfo> decodeModelStitchInfo(std::string_view text);

}  // namespace vantelle
