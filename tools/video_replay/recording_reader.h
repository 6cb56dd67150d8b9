#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace video_replay {

// A recording that cannot be read; the message says what is wrong.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One camera frame of a recording.
struct RecordedFrame {
  int index = 0;      // 0-based
  double t_s = 0.0;   // seconds since the first frame
  std::string file;   // relative to the folder ("frames/000000.png")
};

// One device-motion sample of a recording.
struct RecordedMotion {
  double t_s = 0.0;       // seconds since the first frame
  cv::Vec3d gravity_g;    // unit gravity in the device frame; (0, -1, 0) upright
  cv::Matx33d attitude;   // reference_from_device, row by row
};

// A shelfsim recording folder (tools/shelfsim/README.md) whose frames are PNG or NV12 files.
struct Recording {
  std::filesystem::path folder;
  int width = 0;       // upright frame width, pixels
  int height = 0;      // upright frame height, pixels
  double fps = 0.0;    // frames per second
  std::string format;  // "png" or "nv12"
  std::vector<RecordedFrame> frames;   // in time order
  std::vector<RecordedMotion> motion;  // in time order
};

// Reads truth.json and motion.csv. Throws RecordingError for a missing or malformed file, a video
// recording (video.mp4: record with --format png or nv12), or a format this reader does not know.
Recording readRecording(const std::filesystem::path& folder);

// The frame as the phone camera delivers it: landscape NV12, width * 3 / 2 rows of height bytes.
// Throws RecordingError when its file cannot be read or has the wrong size.
cv::Mat loadNv12(const Recording& recording, const RecordedFrame& frame);

}  // namespace video_replay
