#include "shelfsim/mp4_writer.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "shelfsim/error.h"
#include "shelfsim/nv12.h"

namespace shelfsim {
namespace {

std::string describe(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

void check(int code, const std::string& what) {
  if (code < 0) throw Error("MP4: " + what + " failed: " + describe(code));
}

}  // namespace

struct Mp4Writer::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  cv::Size size;
  std::int64_t next_pts = 0;
  bool header_written = false;
  bool finished = false;

  ~State() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Tries the encoders in order of preference; keeps the first that opens.
  void openEncoder(double fps) {
    std::vector<const AVCodec*> candidates;
    for (const char* name : {"libx264", "libopenh264"})
      if (const AVCodec* c = avcodec_find_encoder_by_name(name)) candidates.push_back(c);
    const AVCodec* fallback = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (fallback && std::find(candidates.begin(), candidates.end(), fallback) == candidates.end())
      candidates.push_back(fallback);

    std::string tried;
    for (const AVCodec* candidate : candidates) {
      AVCodecContext* c = avcodec_alloc_context3(candidate);
      if (!c) throw Error("MP4: out of memory");
      c->width = size.width;
      c->height = size.height;
      c->pix_fmt = AV_PIX_FMT_YUV420P;
      c->framerate = av_d2q(fps, 1 << 20);
      c->time_base = av_inv_q(c->framerate);
      c->gop_size = 30;
      c->color_range = AVCOL_RANGE_MPEG;
      c->colorspace = AVCOL_SPC_SMPTE170M;
      c->color_primaries = AVCOL_PRI_SMPTE170M;
      c->color_trc = AVCOL_TRC_SMPTE170M;
      c->bit_rate = std::int64_t(0.2 * size.width * size.height * fps);  // for encoders without CRF
      c->flags |= AV_CODEC_FLAG_BITEXACT;
      if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      av_opt_set(c->priv_data, "crf", "18", 0);  // ignored by encoders without it
      av_opt_set(c->priv_data, "preset", "veryfast", 0);
      const int code = avcodec_open2(c, candidate, nullptr);
      if (code >= 0) {
        codec = c;
        return;
      }
      tried += std::string(tried.empty() ? "" : ", ") + candidate->name + " (" +
               describe(code) + ")";
      avcodec_free_context(&c);
    }
    throw Error("MP4: no H.264 encoder could be opened in this FFmpeg build" +
                (tried.empty() ? std::string() : "; tried " + tried) +
                "; write PNG or NV12 frames instead");
  }

  // Sends a frame (nullptr flushes) and writes every packet the encoder returns.
  void encode(AVFrame* input) {
    check(avcodec_send_frame(codec, input), "sending a frame to the encoder");
    while (true) {
      const int code = avcodec_receive_packet(codec, packet);
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
      check(code, "encoding");
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      check(av_interleaved_write_frame(format, packet), "writing a packet");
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
  const std::string name = file.string();
  check(avformat_alloc_output_context2(&s.format, nullptr, "mp4", name.c_str()),
        "setting up the MP4 container");
  s.format->flags |= AVFMT_FLAG_BITEXACT;  // no version strings: same input, same bytes
  s.openEncoder(fps);

  s.stream = avformat_new_stream(s.format, nullptr);
  if (!s.stream) throw Error("MP4: out of memory");
  check(avcodec_parameters_from_context(s.stream->codecpar, s.codec), "copying codec parameters");
  s.stream->time_base = s.codec->time_base;
  s.stream->avg_frame_rate = s.codec->framerate;
  check(avio_open(&s.format->pb, name.c_str(), AVIO_FLAG_WRITE), "creating '" + name + "'");
  check(avformat_write_header(s.format, nullptr), "writing the MP4 header");
  s.header_written = true;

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
  if (state_ && state_->header_written && !state_->finished) {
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
  check(av_write_trailer(s.format), "writing the MP4 index");
  check(avio_closep(&s.format->pb), "closing the MP4 file");
}

const char* Mp4Writer::encoderName() const { return state_->codec->codec->name; }

}  // namespace shelfsim
