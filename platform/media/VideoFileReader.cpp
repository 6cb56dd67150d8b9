#include "platform/media/VideoFileReader.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace platform {
namespace {

Error readerError(std::string text) { return Error{"VideoFileReader", -1, std::move(text)}; }

}  // namespace

std::variant<std::unique_ptr<VideoFileReader>, Error> VideoFileReader::open(const std::filesystem::path& file) {
  std::unique_ptr<VideoFileReader> reader(new VideoFileReader);
  if (auto error = reader->openFile(file)) return *std::move(error);
  return reader;
}

VideoFileReader::~VideoFileReader() {
  sws_freeContext(scale_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
}

std::optional<Error> VideoFileReader::openFile(const std::filesystem::path& file) {
  const std::string name = file.string();
  if (avformat_open_input(&format_, name.c_str(), nullptr, nullptr) < 0) return readerError("cannot open " + name);
  if (avformat_find_stream_info(format_, nullptr) < 0) return readerError("no streams in " + name);
  const AVCodec* codec = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream_ < 0 || codec == nullptr) return readerError("no decodable video stream in " + name);
  codec_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (codec_ == nullptr || packet_ == nullptr || frame_ == nullptr) return readerError("out of memory");
  if (avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) < 0 ||
      avcodec_open2(codec_, codec, nullptr) < 0) {
    return readerError("cannot open the decoder for " + name);
  }
  return std::nullopt;
}

std::optional<SampleBuffer> VideoFileReader::next(PixelFormat format) {
  if (error_) return std::nullopt;
  while (true) {
    const int received = avcodec_receive_frame(codec_, frame_);
    if (received == 0) return converted(format);
    if (received == AVERROR_EOF) return std::nullopt;
    if (received != AVERROR(EAGAIN)) return fail("video decoding failed");
    if (flushed_) return std::nullopt;
    if (av_read_frame(format_, packet_) < 0) {
      flushed_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    const bool refused = packet_->stream_index == stream_ && avcodec_send_packet(codec_, packet_) < 0;
    av_packet_unref(packet_);
    if (refused) return fail("video decoding failed");
  }
}

std::optional<SampleBuffer> VideoFileReader::fail(const char* what) {
  error_ = readerError(what);
  return std::nullopt;
}

std::optional<SampleBuffer> VideoFileReader::converted(PixelFormat format) {
  const bool nv12 = format == PixelFormat::nv12;
  const int width = frame_->width;
  const int height = frame_->height;
  // Nearest-neighbour keeps each decoded pixel's own value: nothing is resized here.
  scale_ = sws_getCachedContext(scale_, width, height, static_cast<AVPixelFormat>(frame_->format), width, height,
                                nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  const AVRational base = format_->streams[stream_]->time_base;
  const std::int64_t pts = frame_->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame_->best_effort_timestamp;
  // The stream's own time base when it is a whole fraction of a second, as MP4 files have it.
  const MediaTime time = base.num == 1 ? MediaTime{pts, base.den}
                                       : MediaTime{av_rescale_q(pts, base, AVRational{1, 1'000'000}), 1'000'000};
  if (scale_ == nullptr) {
    av_frame_unref(frame_);
    return fail("unsupported pixel format in the video");
  }
  if (width <= 0 || height <= 0 || (nv12 && (width % 2 != 0 || height % 2 != 0))) {
    av_frame_unref(frame_);
    return fail("the video's frame size has no NV12 form");
  }
  if (width > kLargestFrameSide || height > kLargestFrameSide) {
    av_frame_unref(frame_);
    return fail("the video's frames are larger than any camera's");
  }
  SampleBuffer buffer = makeSampleBuffer(format, width, height, time);
  std::uint8_t* planes[] = {buffer.planes[0].data, buffer.planes[1].data};
  const int steps[] = {static_cast<int>(buffer.planes[0].bytesPerRow), static_cast<int>(buffer.planes[1].bytesPerRow)};
  sws_scale(scale_, frame_->data, frame_->linesize, 0, height, planes, steps);
  av_frame_unref(frame_);
  return buffer;
}

}  // namespace platform
