#include "platform/encoder/H264Mp4Output.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace platform {
namespace {

H264Failure failure(const std::string& step, int code) { return {code, step + ": " + ffmpegErrorText(code)}; }

// The encoders to try, each once: those named, then FFmpeg's choice for H.264.
std::vector<const AVCodec*> candidates(std::span<const std::string_view> names) {
  std::vector<const AVCodec*> found;
  const auto add = [&](const AVCodec* codec) {
    if (codec != nullptr && std::find(found.begin(), found.end(), codec) == found.end()) found.push_back(codec);
  };
  for (const std::string_view name : names) add(avcodec_find_encoder_by_name(std::string(name).c_str()));
  add(avcodec_find_encoder(AV_CODEC_ID_H264));
  return found;
}

// An encoder context of `codec` for `settings`, opened; null with `error` set when it does not open.
AVCodecContext* openEncoder(const AVCodec* codec, const H264Settings& settings, bool globalHeader, int& error) {
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (context == nullptr) {
    error = AVERROR(ENOMEM);
    return nullptr;
  }
  context->width = settings.width;
  context->height = settings.height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = settings.timeBase;
  context->framerate = settings.frameRate;
  if (settings.keyframeInterval > 0) context->gop_size = settings.keyframeInterval;
  // BT.601 video range: what both writers' RGB conversions produce.
  context->color_range = AVCOL_RANGE_MPEG;
  context->colorspace = AVCOL_SPC_SMPTE170M;
  context->color_primaries = AVCOL_PRI_SMPTE170M;
  context->color_trc = AVCOL_TRC_SMPTE170M;
  // For encoders without a constant rate factor (OpenH264): about 0.2 bits per pixel.
  context->bit_rate = static_cast<std::int64_t>(0.2 * settings.width * settings.height * av_q2d(settings.frameRate));
  if (settings.bitExact) context->flags |= AV_CODEC_FLAG_BITEXACT;
  if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // x264's options; an encoder without them ignores them.
  av_opt_set(context->priv_data, "preset", "veryfast", 0);
  av_opt_set_int(context->priv_data, "crf", settings.constantRateFactor, 0);
  if (settings.realTime) av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  error = avcodec_open2(context, codec, nullptr);
  if (error < 0) avcodec_free_context(&context);
  return context;
}

}  // namespace

std::string ffmpegErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

H264Mp4Output::~H264Mp4Output() {
  avcodec_free_context(&codec);
  if (format != nullptr) {
    if (format->pb != nullptr) avio_closep(&format->pb);
    avformat_free_context(format);
  }
}

std::variant<std::unique_ptr<H264Mp4Output>, H264Failure> openH264Mp4(const std::string& path,
                                                                      const H264Settings& settings,
                                                                      std::span<const std::string_view> encoders) {
  // Refused here rather than by each encoder (x264 leaks on its way out of that failure).
  if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 != 0 || settings.height % 2 != 0) {
    return H264Failure{AVERROR(EINVAL), "H.264 needs a positive, even width and height, not " +
                                            std::to_string(settings.width) + "x" + std::to_string(settings.height)};
  }
  auto output = std::make_unique<H264Mp4Output>();
  if (int rc = avformat_alloc_output_context2(&output->format, nullptr, "mp4", path.c_str()); rc < 0) {
    return failure("MPEG-4 output", rc);
  }
  if (settings.bitExact) output->format->flags |= AVFMT_FLAG_BITEXACT;
  const bool globalHeader = (output->format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

  std::string tried;
  int error = AVERROR_ENCODER_NOT_FOUND;
  for (const AVCodec* codec : candidates(encoders)) {
    output->codec = openEncoder(codec, settings, globalHeader, error);
    if (output->codec != nullptr) break;
    tried += std::string(tried.empty() ? "" : ", ") + codec->name + " (" + ffmpegErrorText(error) + ")";
  }
  if (output->codec == nullptr) {
    return H264Failure{error, "No H.264 encoder opens" + (tried.empty() ? std::string() : "; tried " + tried)};
  }

  output->stream = avformat_new_stream(output->format, nullptr);
  if (output->stream == nullptr) return H264Failure{AVERROR(ENOMEM), "No video track could be added"};
  output->stream->time_base = settings.timeBase;
  output->stream->avg_frame_rate = settings.frameRate;
  if (int rc = avcodec_parameters_from_context(output->stream->codecpar, output->codec); rc < 0) {
    return failure("The track's parameters", rc);
  }
  if (settings.displayRotationDegrees != 0) {
    auto* matrix = reinterpret_cast<std::int32_t*>(
        av_stream_new_side_data(output->stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
    if (matrix == nullptr) return H264Failure{AVERROR(ENOMEM), "No display matrix could be added"};
    av_display_rotation_set(matrix, settings.displayRotationDegrees);
  }
  if (int rc = avio_open(&output->format->pb, path.c_str(), AVIO_FLAG_WRITE); rc < 0) {
    return failure("Opening " + path, rc);
  }
  if (int rc = avformat_write_header(output->format, nullptr); rc < 0) return failure("Writing the file header", rc);
  return output;
}

}  // namespace platform
