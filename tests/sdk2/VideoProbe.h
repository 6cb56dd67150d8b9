#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace sdk2_test {

// What a video file holds, as the FFmpeg libraries read it back.
struct VideoProbe {
  bool isH264 = false;                 // the first video track is H.264
  int width = 0;                       // coded size
  int height = 0;
  std::optional<double> rotation;      // degrees of the display matrix, counter-clockwise; none without one
  std::vector<double> frameTimes;      // presentation times in seconds, in decoding order
  std::vector<double> meanLuma;        // per decoded frame, in display order
};

// Reads `file`; none when it is not a readable video.
std::optional<VideoProbe> probeVideo(const std::filesystem::path& file);

}  // namespace sdk2_test
