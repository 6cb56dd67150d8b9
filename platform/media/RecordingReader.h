#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/VideoFileReader.h"

namespace platform {

// The frames of a recording, in order: an MP4 file (times from its stream), or a shelfsim recording
// folder whose "truth.json" lists the frames and their times ("t_s") and names how they are stored
// ("frames_format": "png" files, "nv12" files, or one "mp4" video). Frames come as stored: bgra for
// png and mp4, nv12 for nv12 files, each in its own orientation (shelfsim stores png and mp4 frames
// upright, nv12 frames landscape). Errors have the domain "RecordingReader".
class RecordingReader {
 public:
  // A reader at the first frame of the recording at `path`; an error when there is none or it cannot
  // be read.
  static std::variant<std::unique_ptr<RecordingReader>, Error> open(const std::filesystem::path& path);

  // The next frame with its time; none after the last or after a failure (then error() says why).
  std::optional<SampleBuffer> next();
  const std::optional<Error>& error() const { return error_; }

  // The width and height of the first frame.
  int width() const { return first_->width; }
  int height() const { return first_->height; }
  // How many frames the recording lists; none for a bare video file.
  std::optional<std::size_t> frameCount() const;
  // The time of the last frame the recording lists; none for a bare video file.
  std::optional<MediaTime> lastListedTime() const;

 private:
  RecordingReader() = default;
  std::optional<Error> openFolder(const std::filesystem::path& folder);
  std::optional<SampleBuffer> read();
  std::optional<SampleBuffer> fail(std::string what);

  std::filesystem::path folder_;             // a shelfsim recording; empty for a video file
  std::string format_;                       // "png", "nv12" or "mp4"
  int nv12Width_ = 0;                        // nv12 files only
  int nv12Height_ = 0;
  std::unique_ptr<VideoFileReader> video_;   // mp4 only
  std::vector<MediaTime> times_;             // per listed frame
  std::vector<std::string> files_;           // per listed frame, png and nv12 only
  std::size_t index_ = 0;                    // the next listed frame to read
  std::optional<SampleBuffer> first_;        // read at open, handed out by the first next()
  bool firstTaken_ = false;
  std::optional<Error> error_;
};

}  // namespace platform
