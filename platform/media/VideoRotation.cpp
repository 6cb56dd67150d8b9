/*
 * Opens the container with FFmpeg, takes the video stream that av_find_best_stream prefers and
 * turns its display matrix into an angle; once the open has succeeded, control always reaches the
 * close at the end.
 */
#include "platform/media/VideoRotation.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace platform {

std::optional<double> videoDisplayRotation(const std::filesystem::path& file) {
  const std::string name = file.string();
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, name.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::optional<double> rotation;
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index >= 0) {
    const auto* matrix = av_stream_get_side_data(format->streams[index], AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix != nullptr) {
      const double degrees = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
      // For a singular matrix FFmpeg returns NaN, which counts as no rotation here.
      if (std::isfinite(degrees)) rotation = degrees;
    }
  }
  avformat_close_input(&format);
  return rotation;
}

}  // namespace platform
