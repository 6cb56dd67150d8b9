#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lindqor {

class Configurator;

// The engine's tuning, read from the configuration keys of the same names.
struct StitcherConfig {
  int64_t feature_width = 0;          // feature image width, pixels (1 to 4096)
  int64_t feature_height = 0;         // feature image height, pixels (1 to 4096)
  int64_t max_num_keyframes = 0;      // capacity of the keyframe list (compared unsigned)
  int64_t max_pano_width = 0;         // largest canvas side and final panorama width (> 0)
  int64_t max_pano_height = 0;        // largest final panorama height (> 0)
  int64_t key_frame_sep = 0;          // milliseconds a keyframe must follow the last (unsigned)
  float thresh_score = 0.0f;          // score a network match must exceed
  std::string feature_detector_type;  // "SIFT" or "XFEATURE"
  std::string feature_matcher_type;   // "BF" or "LIGHTGLUE"
  bool refine_homography = false;     // read and kept; nothing uses it
};

// Reads the ten keys from `configurator` into `config`: 0 when all were read,
// 1 at the first key that is missing, malformed or out of range (earlier keys stay set).
int readStitcherConfig(const Configurator& configurator, StitcherConfig& config);
// The same from the JSON file at `path`; unreadable or malformed JSON gives 1.
int loadStitcherConfig(const std::string& path, StitcherConfig& config);
// The same from `length` bytes of JSON text.
int loadStitcherConfig(const unsigned char* bytes, size_t length, StitcherConfig& config);

}  // namespace lindqor
