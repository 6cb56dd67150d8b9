#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "platform/foundation/Error.h"
#include "platform/media/SampleBuffer.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;

namespace platform {

// Decodes the best video stream of a media file (MP4 and whatever else FFmpeg reads) frame by frame,
// in presentation order, into sample buffers of the frames' own size and orientation. A frame with a
// side beyond kLargestFrameSide ends the decoding with an error. Errors have the domain "VideoFileReader".
class VideoFileReader {
 public:
  // A reader at the first frame of `file`; an error when the file cannot be opened or has no
  // decodable video stream.
  static std::variant<std::unique_ptr<VideoFileReader>, Error> open(const std::filesystem::path& file);

  ~VideoFileReader();
  VideoFileReader(const VideoFileReader&) = delete;
  VideoFileReader& operator=(const VideoFileReader&) = delete;

  // The next frame in `format` (rows padded as makeSampleBuffer pads them), stamped with its
  // presentation time; none after the last frame or once decoding has failed (then error() says why).
  std::optional<SampleBuffer> next(PixelFormat format);

  // Why decoding stopped early; none while it goes on and after a clean end.
  const std::optional<Error>& error() const { return error_; }

 private:
  VideoFileReader() = default;
  std::optional<Error> openFile(const std::filesystem::path& file);
  std::optional<SampleBuffer> converted(PixelFormat format);
  std::optional<SampleBuffer> fail(const char* what);

  AVFormatContext* format_ = nullptr;  // the open file
  AVCodecContext* codec_ = nullptr;    // its video decoder
  AVPacket* packet_ = nullptr;         // reused per read
  AVFrame* frame_ = nullptr;           // reused per decoded frame
  SwsContext* scale_ = nullptr;        // decoded pixels to the requested format
  int stream_ = -1;                    // the video stream's index
  bool flushed_ = false;               // end of file reached, decoder being drained
  std::optional<Error> error_;         // set once decoding fails
};

}  // namespace platform
