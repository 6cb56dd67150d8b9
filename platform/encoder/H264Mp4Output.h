#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform {

// How the one H.264 track of an MPEG-4 file is encoded.
struct H264Settings {
  int width = 0;                      // coded size; both positive and even
  int height = 0;
  AVRational timeBase{1, 90000};      // of the frames' time stamps
  AVRational frameRate{30, 1};        // nominal, for rate control and the level; time stamps stay exact
  int keyframeInterval = 0;           // frames from one key frame to the next; 0: the encoder's choice
  int constantRateFactor = 23;        // x264's quality scale (lower is better); others get a bit rate
  bool realTime = false;              // each frame leaves the encoder as it comes: no look-ahead
  bool bitExact = false;              // the same frames give the same bytes: no version strings
  double displayRotationDegrees = 0;  // the track's display matrix, counter-clockwise as FFmpeg counts
};

// The H.264 encoders tried, in order: x264, then OpenH264 (FFmpeg builds without x264), then
// whatever H.264 encoder the build has.
inline constexpr std::string_view kH264Encoders[] = {"libx264", "libopenh264"};

// An MPEG-4 file with one H.264 video track, its header written and its encoder open: frames in
// YUV 4:2:0, BT.601 video range. Frees everything (and closes the file) when destroyed; the caller
// writes the trailer.
struct H264Mp4Output {
  AVFormatContext* format = nullptr;  // the file
  AVCodecContext* codec = nullptr;    // the open encoder
  AVStream* stream = nullptr;         // the video track

  H264Mp4Output() = default;
  H264Mp4Output(const H264Mp4Output&) = delete;
  H264Mp4Output& operator=(const H264Mp4Output&) = delete;
  ~H264Mp4Output();
};

// FFmpeg's text for error code `code`, e.g. "No such file or directory".
std::string ffmpegErrorText(int code);

// Why no output could be made.
struct H264Failure {
  int code = 0;         // FFmpeg's error code
  std::string message;  // the step and FFmpeg's text, e.g. "Opening out.mp4: No such file or directory"
};

// Creates `path` (replacing a file there) as an MPEG-4 file for `settings`, with the first encoder of
// `encoders`, then of FFmpeg's H.264 encoders, that opens. A size that is not positive and even is
// refused before any encoder is tried.
std::variant<std::unique_ptr<H264Mp4Output>, H264Failure> openH264Mp4(
    const std::string& path, const H264Settings& settings, std::span<const std::string_view> encoders = kH264Encoders);

}  // namespace platform
