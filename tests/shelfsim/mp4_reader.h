#pragma once
// Test helper: decodes a video file with the FFmpeg libraries.
#include <filesystem>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <opencv2/imgproc.hpp>

namespace shelfsim::testing {

struct DecodedVideo {
  std::vector<cv::Mat> frames;  // BGR, read as BT.601 video range
  std::vector<double> times_s;  // presentation times
};

// Every frame of the file's video stream (8-bit 4:2:0 expected); empty when it cannot be read.
inline DecodedVideo readMp4(const std::filesystem::path& file) {
  DecodedVideo video;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return video;
  const AVCodec* codec = nullptr;
  const int stream =
      avformat_find_stream_info(format, nullptr) < 0
          ? -1
          : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  AVCodecContext* context = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (context && avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
      avcodec_open2(context, codec, nullptr) >= 0) {
    const AVRational base = format->streams[stream]->time_base;
    auto drain = [&] {
      while (avcodec_receive_frame(context, frame) >= 0) {
        const int w = frame->width, h = frame->height;
        cv::Mat i420(h * 3 / 2, w, CV_8UC1);
        for (int y = 0; y < h; ++y)
          std::copy_n(frame->data[0] + y * frame->linesize[0], w, i420.ptr(y));
        for (int p = 1; p <= 2; ++p)
          for (int y = 0; y < h / 2; ++y)  // quarter planes follow Y back to back
            std::copy_n(frame->data[p] + y * frame->linesize[p], w / 2,
                        i420.ptr(h) + (p - 1) * (w / 2) * (h / 2) + y * (w / 2));
        cv::Mat bgr;
        cv::cvtColor(i420, bgr, cv::COLOR_YUV2BGR_I420);
        video.frames.push_back(bgr);
        video.times_s.push_back(frame->best_effort_timestamp * av_q2d(base));
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0) drain();
      av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    drain();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return video;
}

}  // namespace shelfsim::testing
