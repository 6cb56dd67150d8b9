#include "VideoProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace sdk2_test {
namespace {

double meanOfPlane(const AVFrame& frame) {
  double sum = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) sum += frame.data[0][y * frame.linesize[0] + x];
  }
  return sum / (static_cast<double>(frame.width) * frame.height);
}

}  // namespace

std::optional<VideoProbe> probeVideo(const std::filesystem::path& file) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::optional<VideoProbe> result;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const int index = avformat_find_stream_info(format, nullptr) < 0
                        ? -1
                        : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index >= 0) {
    const AVStream* stream = format->streams[index];
    VideoProbe probe;
    probe.isH264 = stream->codecpar->codec_id == AV_CODEC_ID_H264;
    probe.width = stream->codecpar->width;
    probe.height = stream->codecpar->height;
    if (const auto* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
      probe.rotation = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    }
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    if (avcodec_open2(decoder, codec, nullptr) == 0) {
      const auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) probe.meanLuma.push_back(meanOfPlane(*frame));
      };
      while (av_read_frame(format, packet) == 0) {
        if (packet->stream_index == index) {
          probe.frameTimes.push_back(packet->pts * av_q2d(stream->time_base));
          avcodec_send_packet(decoder, packet);
          receive();
        }
        av_packet_unref(packet);
      }
      avcodec_send_packet(decoder, nullptr);
      receive();
      result = probe;
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return result;
}

}  // namespace sdk2_test
