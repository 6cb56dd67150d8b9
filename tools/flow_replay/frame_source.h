#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <opencv2/core.hpp>

namespace flow_replay {

// A failure the tool reports and exits on.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One frame as the phone's camera hands it to the flow engine: landscape NV12.
struct SourceFrame {
  std::vector<uint8_t> nv12;  // height * 3 / 2 rows of width bytes
  int width = 0;              // pixels
  int height = 0;             // pixels
  int64_t timestamp = 0;      // capture time, milliseconds

  // A copy of the landscape NV12 buffer `nv12` (height * 3 / 2 rows, one 8-bit channel).
  static SourceFrame copyOf(const cv::Mat& nv12, int64_t timestamp);
};

// Frames of a recording, in order.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame; none after the last. Throws Error for a frame that cannot be read.
  virtual std::optional<SourceFrame> next() = 0;
};

// A shelfsim recording folder (png, nv12 or mp4 frames) or any MP4 file, read and checked by the
// platform's recording reader. Upright frames (taller than wide) are turned to the landscape sensor
// orientation. Throws Error for a recording that is missing, broken or holds no frame.
std::unique_ptr<FrameSource> openRecording(const std::filesystem::path& path);

}  // namespace flow_replay
