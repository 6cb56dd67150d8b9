#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include <opencv2/core.hpp>

namespace flow_replay {

// A failure the tool reports and exits on.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One frame as the phone's camera hands it to the flow engine.
struct SourceFrame {
  cv::Mat nv12;           // landscape NV12, width x height * 3 / 2 bytes
  int64_t timestamp = 0;  // capture time, milliseconds
};

// Frames of a recording, in order.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame; none after the last.
  virtual std::optional<SourceFrame> next() = 0;
};

// A shelfsim recording folder (png, nv12 or mp4 frames) or any MP4 file. Upright frames (taller
// than wide) are turned back to the landscape sensor orientation. Throws Error.
std::unique_ptr<FrameSource> openRecording(const std::filesystem::path& path);

// The landscape NV12 buffer of a decoded BGR frame, turning an upright one first.
cv::Mat sensorNv12(const cv::Mat& bgr);

}  // namespace flow_replay
