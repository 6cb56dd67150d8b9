#include "platform/media/AssetWriter.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include "platform/dispatch/QueueProvider.h"
#include "platform/encoder/H264Mp4Output.h"

namespace platform {
namespace {

constexpr const char* kDomain = "AssetWriter";
constexpr AVRational kTrackTimeBase{1, 90000};  // the usual MPEG clock; fine enough for any camera rate

Error ffmpegError(const std::string& step, int code) { return Error{kDomain, code, step + ": " + ffmpegErrorText(code)}; }

// Ticks of `time` on the track clock.
std::int64_t trackTicks(MediaTime time) {
  return av_rescale_q(time.value, AVRational{1, time.timescale}, kTrackTimeBase);
}

}  // namespace

struct AssetWriter::Encoder {
  std::unique_ptr<H264Mp4Output> output;  // the file, the encoder and the track
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  AVPacket* held = nullptr;  // the newest encoded packet, written once the next one gives its duration
  std::int64_t lastDuration = 0;  // of the packet written last, in track ticks
  std::optional<MediaTime> sessionStart;                      // set by startSession
  std::int64_t lastTicks = std::numeric_limits<std::int64_t>::min();  // of the previous frame taken

  Encoder() = default;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder() {
    av_packet_free(&held);
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(scaler);
  }
};

std::variant<std::shared_ptr<AssetWriter>, Error> AssetWriter::create(std::filesystem::path path,
                                                                     VideoWriterSettings settings) {
  if (path.empty()) return Error{kDomain, EINVAL, "No output file was given"};
  std::error_code ec;
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::current_path(ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    return Error{kDomain, ENOENT, "The folder of " + path.string() + " does not exist"};
  }
  const auto [width, height] = settings.size;
  if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) {
    return Error{kDomain, EINVAL,
                 "H.264 needs a positive, even width and height, not " + std::to_string(width) + "x" +
                     std::to_string(height)};
  }
  return std::shared_ptr<AssetWriter>(new AssetWriter(std::move(path), settings));
}

AssetWriter::AssetWriter(std::filesystem::path path, VideoWriterSettings settings)
    : path_(std::move(path)), settings_(settings) {}

AssetWriter::~AssetWriter() {
  if (status() == AssetWriterStatus::writing) cancelWriting();
}

AssetWriterStatus AssetWriter::status() const {
  const std::lock_guard lock(mutex_);
  return status_;
}

std::optional<Error> AssetWriter::error() const {
  const std::lock_guard lock(mutex_);
  return error_;
}

bool AssetWriter::startWriting() {
  const std::lock_guard lock(mutex_);
  if (status_ != AssetWriterStatus::unknown) return status_ == AssetWriterStatus::writing;

  H264Settings settings;
  settings.width = settings_.size.width;
  settings.height = settings_.size.height;
  settings.timeBase = kTrackTimeBase;
  settings.realTime = true;  // frames arrive in real time: each is written as it comes
  // The display matrix has the layout of the phone's affine transform (a, b, c, d), so the phone's
  // angle goes in as it is; readers report a quarter turn clockwise as -90.
  settings.displayRotationDegrees = settings_.transformRotation * 180.0 / std::numbers::pi;
  auto opened = openH264Mp4(path_.string(), settings);
  if (auto* failed = std::get_if<H264Failure>(&opened)) {
    fail(Error{kDomain, failed->code, std::move(failed->message)});
    return false;
  }
  auto encoder = std::make_unique<Encoder>();
  encoder->output = std::move(std::get<std::unique_ptr<H264Mp4Output>>(opened));
  const AVCodecContext* context = encoder->output->codec;
  encoder->frame = av_frame_alloc();
  encoder->packet = av_packet_alloc();
  encoder->held = av_packet_alloc();
  encoder->frame->format = context->pix_fmt;
  encoder->frame->width = context->width;
  encoder->frame->height = context->height;
  if (int rc = av_frame_get_buffer(encoder->frame, 0); rc < 0) {
    fail(ffmpegError("Frame memory", rc));
    return false;
  }
  encoder_ = std::move(encoder);
  status_ = AssetWriterStatus::writing;
  return true;
}

void AssetWriter::startSession(MediaTime sourceTime) {
  const std::lock_guard lock(mutex_);
  if (encoder_ && sourceTime.isValid()) encoder_->sessionStart = sourceTime;
}

bool AssetWriter::isReadyForMoreMediaData() const {
  const std::lock_guard lock(mutex_);
  return status_ == AssetWriterStatus::writing && !inputFinished_;
}

bool AssetWriter::append(const SampleBuffer& frame) {
  const std::lock_guard lock(mutex_);
  if (status_ != AssetWriterStatus::writing || inputFinished_ || !encoder_->sessionStart) return false;
  if (!frame.dataIsReady || !frame.presentationTimeStamp.isValid() || frame.width <= 0 || frame.height <= 0) {
    return false;
  }
  auto& e = *encoder_;
  const std::int64_t ticks = trackTicks(frame.presentationTimeStamp) - trackTicks(*e.sessionStart);
  if (ticks < 0 || ticks <= e.lastTicks) return false;

  const bool nv12 = frame.pixelFormat == PixelFormat::nv12;
  e.scaler = sws_getCachedContext(e.scaler, frame.width, frame.height, nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA,
                                  e.output->codec->width, e.output->codec->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                  nullptr, nullptr);
  if (e.scaler == nullptr) return false;
  if (int rc = av_frame_make_writable(e.frame); rc < 0) {
    fail(ffmpegError("Frame memory", rc));
    return false;
  }
  const std::uint8_t* source[4] = {frame.planes[0].data, nv12 ? frame.planes[1].data : nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(frame.planes[0].bytesPerRow),
                          nv12 ? static_cast<int>(frame.planes[1].bytesPerRow) : 0, 0, 0};
  sws_scale(e.scaler, source, strides, 0, frame.height, e.frame->data, e.frame->linesize);
  e.frame->pts = ticks;
  if (int rc = avcodec_send_frame(e.output->codec, e.frame); rc < 0) {
    fail(ffmpegError("Encoding a frame", rc));
    return false;
  }
  e.lastTicks = ticks;
  return drainPackets(false);
}

bool AssetWriter::drainPackets(bool flushing) {
  auto& e = *encoder_;
  for (;;) {
    const int received = avcodec_receive_packet(e.output->codec, e.packet);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
    if (received < 0) {
      fail(ffmpegError("Encoding a frame", received));
      return false;
    }
    if (e.held->data != nullptr) {
      e.held->duration = e.packet->pts - e.held->pts;
      if (!writeHeldPacket()) return false;
    }
    av_packet_move_ref(e.held, e.packet);
  }
  if (flushing && e.held->data != nullptr) {
    e.held->duration = e.lastDuration > 0 ? e.lastDuration : kTrackTimeBase.den / 30;
    return writeHeldPacket();
  }
  return true;
}

bool AssetWriter::writeHeldPacket() {
  auto& e = *encoder_;
  e.lastDuration = e.held->duration;
  av_packet_rescale_ts(e.held, e.output->codec->time_base, e.output->stream->time_base);
  e.held->stream_index = e.output->stream->index;
  if (int rc = av_interleaved_write_frame(e.output->format, e.held); rc < 0) {  // empties `held` either way
    fail(ffmpegError("Writing to " + path_.string(), rc));
    return false;
  }
  return true;
}

void AssetWriter::markAsFinished() {
  const std::lock_guard lock(mutex_);
  inputFinished_ = true;
}

void AssetWriter::finishWriting(std::function<void()> completion) {
  auto queue = globalQueue(QualityOfService::utility);
  const std::lock_guard lock(mutex_);
  if (status_ != AssetWriterStatus::writing) {
    queue->post(std::move(completion));
    return;
  }
  inputFinished_ = true;
  queue->post([self = shared_from_this(), completion = std::move(completion)] {
    {
      const std::lock_guard lock(self->mutex_);
      if (self->status_ == AssetWriterStatus::writing) self->finishNow();
    }
    completion();
  });
}

void AssetWriter::finishNow() {
  auto& e = *encoder_;
  if (int rc = avcodec_send_frame(e.output->codec, nullptr); rc < 0) return fail(ffmpegError("Flushing the encoder", rc));
  if (!drainPackets(true)) return;
  if (int rc = av_write_trailer(e.output->format); rc < 0) return fail(ffmpegError("Completing " + path_.string(), rc));
  if (int rc = avio_closep(&e.output->format->pb); rc < 0) return fail(ffmpegError("Closing " + path_.string(), rc));
  encoder_.reset();
  status_ = AssetWriterStatus::completed;
}

void AssetWriter::cancelWriting() {
  const std::lock_guard lock(mutex_);
  if (status_ != AssetWriterStatus::writing) return;
  encoder_.reset();
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  status_ = AssetWriterStatus::cancelled;
}

void AssetWriter::fail(Error error) {
  encoder_.reset();
  error_ = std::move(error);
  status_ = AssetWriterStatus::failed;
}

}  // namespace platform
