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

// The frames of a recording, in order: a video file (times from its stream), or a shelfsim recording
// folder. The folder's "truth.json" (version 1) gives the camera's upright size and frame rate, lists
// the frames in order ("index", time "t_s" in seconds, rising; "file") and names how they are stored
// ("frames_format": "png" files, "nv12" files of the camera's size turned, or one "mp4" video
// "video.mp4"). Frames come as stored: bgra for png files, nv12 for nv12 files, video frames in the
// format asked for at open; each in its own orientation (shelfsim stores png and mp4 frames upright,
// nv12 frames landscape).
//
// Every number is checked before it is used, and a recording that is not what the shelfsim writer
// leaves is refused, naming the file and the place in it: another format or version; a size that is
// no even whole number from 2 to kLargestFrameSide; a frame rate that is not a positive number; a
// frame list that is empty or no array; an index out of place; a time that is not within
// kLongestPlayableTime or does not rise; a frame file other than the writer's name; a frame of
// another size than the camera's (a picture, an NV12 file of another length, a video frame); a video
// with fewer or more frames than listed. A video file's frames must keep the first one's size and
// their times must be playable. Errors have the domain "RecordingReader".
class RecordingReader {
 public:
  // A reader at the first frame of the recording at `path`, decoding video frames into `videoFormat`;
  // an error when there is none or it cannot be read.
  static std::variant<std::unique_ptr<RecordingReader>, Error> open(const std::filesystem::path& path,
                                                                   PixelFormat videoFormat = PixelFormat::bgra);

  // The next frame with its time; none after the last or after a failure (then error() says why).
  std::optional<SampleBuffer> next();
  const std::optional<Error>& error() const { return error_; }

  // The width and height of every frame.
  int width() const { return width_; }
  int height() const { return height_; }
  // How many frames the recording lists; none for a bare video file.
  std::optional<std::size_t> frameCount() const;
  // The time of the last frame the recording lists; none for a bare video file.
  std::optional<MediaTime> lastListedTime() const;
  // How the frames are stored: "png", "nv12" or "mp4" (a bare video file too).
  const std::string& framesFormat() const { return format_; }

 private:
  RecordingReader() = default;
  std::optional<Error> openFolder(const std::filesystem::path& folder);
  std::optional<SampleBuffer> read();
  std::optional<SampleBuffer> readListed(std::size_t index);
  std::optional<SampleBuffer> fail(std::string what);

  std::filesystem::path folder_;             // a shelfsim recording; empty for a video file
  std::string format_;                       // "png", "nv12" or "mp4"
  PixelFormat videoFormat_ = PixelFormat::bgra;
  int width_ = 0;                            // of every frame; for a video file, of its first
  int height_ = 0;
  std::unique_ptr<VideoFileReader> video_;   // mp4 only
  std::vector<MediaTime> times_;             // per listed frame
  std::vector<std::string> files_;           // per listed frame, png and nv12 only
  std::size_t index_ = 0;                    // the next listed frame to read
  std::optional<SampleBuffer> first_;        // read at open, handed out by the first next()
  bool firstTaken_ = false;
  std::optional<Error> error_;
};

}  // namespace platform
