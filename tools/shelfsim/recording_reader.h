#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "shelfsim/camera.h"
#include "shelfsim/motion.h"
#include "shelfsim/recording.h"

namespace shelfsim {

// One frame a recording lists.
struct RecordedFrame {
  int index = 0;     // 0-based, the frame's place in the list
  double t_s = 0.0;  // seconds since the first frame; finite and rising from frame to frame
  std::string file;  // its file inside the folder ("frames/000000.png"); empty for MP4
};

// A recording folder as writeRecording leaves it, read back and checked.
struct Recording {
  std::filesystem::path folder;
  RecordingFormat format = RecordingFormat::Png;
  CameraSpec camera;                  // upright frame size (even, at most 16384) and frame rate
  std::vector<RecordedFrame> frames;  // at least one
  std::vector<MotionSample> motion;   // at least one; times finite and rising

  // The video of an MP4 recording.
  std::filesystem::path video() const;
};

// Reads truth.json and motion.csv of the recording in `folder`. Throws Error naming the file and
// what is wrong with it: missing or unreadable, not a version-1 shelfsim recording, a size that
// is no even whole number in range, a frame rate that is not positive, no frames, a frame time
// that is not finite or does not rise, a file name other than the one the writer gives, a
// motion.csv without samples or with a sample that is not 22 finite numbers, times rising.
Recording readRecording(const std::filesystem::path& folder);

// A frame as stored, into `image`: the upright BGR image of a png file, or the phone's landscape
// NV12 buffer (camera.width * 3 / 2 rows of camera.height bytes) of an nv12 file, read into
// `image`'s own bytes when it already has that size and type. Throws Error for an MP4 recording
// (its frames are in the video), a file that cannot be read, or one of another size.
void readFrame(const Recording& recording, const RecordedFrame& frame, cv::Mat& image);

}  // namespace shelfsim
