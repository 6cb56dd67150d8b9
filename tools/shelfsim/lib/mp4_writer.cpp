#include "shelfsim/mp4_writer.h"

#include <string>
#include <variant>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/encoder/H264Mp4Output.h"
#include "shelfsim/error.h"
#include "shelfsim/nv12.h"

namespace shelfsim {
namespace {

void check(int code, const std::string& what) {
  if (code < 0) throw Error("MP4: " + what + " failed: " + platform::ffmpegErrorText(code));
}

}  // namespace

struct Mp4Writer::State {
  std::unique_ptr<platform::H264Mp4Output> output;  // the file, the encoder and the track
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  cv::Size size;
  std::int64_t next_pts = 0;
  bool finished = false;

  ~State() {
    av_packet_free(&packet);
    av_frame_free(&frame);
  }

  // Sends a frame (nullptr flushes) and writes every packet the encoder returns.
  void encode(AVFrame* input) {
    AVCodecContext* codec = output->codec;
    check(avcodec_send_frame(codec, input), "sending a frame to the encoder");
    while (true) {
      const int code = avcodec_receive_packet(codec, packet);
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
      check(code, "encoding");
      av_packet_rescale_ts(packet, codec->time_base, output->stream->time_base);
      packet->stream_index = output->stream->index;
      check(av_interleaved_write_frame(output->format, packet), "writing a packet");
    }
  }
};

Mp4Writer::Mp4Writer(const std::filesystem::path& file, cv::Size size, double fps)
    : state_(std::make_unique<State>()) {
  if (size.width <= 0 || size.height <= 0 || size.width % 2 || size.height % 2)
    throw Error("MP4: frame sizes must be positive and even");
  if (!(fps > 0)) throw Error("MP4: the frame rate must be positive");
  State& s = *state_;
  s.size = size;
  platform::H264Settings settings;
  settings.width = size.width;
  settings.height = size.height;
  settings.frameRate = av_d2q(fps, 1 << 20);
  settings.timeBase = av_inv_q(settings.frameRate);  // frame i at i / fps
  settings.keyframeInterval = 30;
  settings.constantRateFactor = 18;
  settings.bitExact = true;  // no version strings: same input, same bytes
  auto opened = platform::openH264Mp4(file.string(), settings);
  if (auto* failed = std::get_if<platform::H264Failure>(&opened))
    throw Error("MP4: " + failed->message + "; write PNG or NV12 frames instead");
  s.output = std::move(std::get<std::unique_ptr<platform::H264Mp4Output>>(opened));

  s.frame = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (!s.frame || !s.packet) throw Error("MP4: out of memory");
  s.frame->format = AV_PIX_FMT_YUV420P;
  s.frame->width = size.width;
  s.frame->height = size.height;
  s.frame->color_range = AVCOL_RANGE_MPEG;
  s.frame->colorspace = AVCOL_SPC_SMPTE170M;
  check(av_frame_get_buffer(s.frame, 0), "allocating a frame");
}

Mp4Writer::~Mp4Writer() {
  // A writer dropped without finish() still leaves a playable file when it can.
  if (state_ && state_->output && !state_->finished) {
    try {
      finish();
    } catch (const Error&) {
    }
  }
}

void Mp4Writer::write(const cv::Mat& bgr) {
  State& s = *state_;
  if (s.finished) throw Error("MP4: the file is already finished");
  if (bgr.type() != CV_8UC3 || bgr.size() != s.size)
    throw Error("MP4: frames must be 8-bit BGR of the writer's size");
  check(av_frame_make_writable(s.frame), "preparing a frame");
  const YuvPlanes planes = yuvFromBgr(bgr);
  const cv::Mat* sources[3] = {&planes.y, &planes.u, &planes.v};
  for (int p = 0; p < 3; ++p) {
    const cv::Mat& src = *sources[p];
    cv::Mat dst(src.rows, src.cols, CV_8UC1, s.frame->data[p], s.frame->linesize[p]);
    src.copyTo(dst);
  }
  s.frame->pts = s.next_pts++;
  s.encode(s.frame);
}

void Mp4Writer::finish() {
  State& s = *state_;
  if (s.finished) return;
  s.finished = true;
  s.encode(nullptr);
  check(av_write_trailer(s.output->format), "writing the MP4 index");
  check(avio_closep(&s.output->format->pb), "closing the MP4 file");
}

const char* Mp4Writer::encoderName() const { return state_->output->codec->codec->name; }

}  // namespace shelfsim
