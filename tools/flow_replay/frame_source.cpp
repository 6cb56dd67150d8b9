#include "frame_source.h"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "shelfsim/nv12.h"

namespace flow_replay {

namespace fs = std::filesystem;

namespace {

// Decodes a video file frame by frame into BGR with its presentation time.
class VideoDecoder {
 public:
  explicit VideoDecoder(const fs::path& file) {
    try {
      open(file);
    } catch (...) {
      release();
      throw;
    }
  }
  ~VideoDecoder() { release(); }
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // The next frame in BGR and its time in milliseconds; none at the end.
  std::optional<std::pair<cv::Mat, int64_t>> next() {
    while (true) {
      const int received = avcodec_receive_frame(codec_, frame_);
      if (received == 0) return converted();
      if (received == AVERROR_EOF) return std::nullopt;
      if (received != AVERROR(EAGAIN)) throw Error("video decoding failed");
      if (flushed_) return std::nullopt;
      const int read = av_read_frame(format_, packet_);
      if (read < 0) {
        flushed_ = true;
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      const bool refused = packet_->stream_index == stream_ && avcodec_send_packet(codec_, packet_) < 0;
      av_packet_unref(packet_);
      if (refused) throw Error("video decoding failed");
    }
  }

 private:
  // Opens the file's best video stream and its decoder.
  void open(const fs::path& file) {
    if (avformat_open_input(&format_, file.c_str(), nullptr, nullptr) < 0) throw Error("cannot open " + file.string());
    if (avformat_find_stream_info(format_, nullptr) < 0) throw Error("no streams in " + file.string());
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr) throw Error("no decodable video stream in " + file.string());
    codec_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (codec_ == nullptr || packet_ == nullptr || frame_ == nullptr) throw Error("out of memory");
    if (avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) < 0 ||
        avcodec_open2(codec_, codec, nullptr) < 0) {
      throw Error("cannot open the decoder for " + file.string());
    }
  }

  // Frees whatever open() got to; safe to repeat.
  void release() {
    sws_freeContext(scale_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  // The decoded frame in BGR with its time.
  std::pair<cv::Mat, int64_t> converted() {
    cv::Mat bgr(frame_->height, frame_->width, CV_8UC3);
    scale_ = sws_getCachedContext(scale_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                  frame_->width, frame_->height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr,
                                  nullptr);
    if (scale_ == nullptr) throw Error("unsupported pixel format in the video");
    uint8_t* planes[] = {bgr.data};
    const int steps[] = {static_cast<int>(bgr.step)};
    sws_scale(scale_, frame_->data, frame_->linesize, 0, frame_->height, planes, steps);
    const AVRational base = format_->streams[stream_]->time_base;
    const int64_t pts = frame_->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame_->best_effort_timestamp;
    const int64_t ms = av_rescale_q(pts, base, AVRational{1, 1000});
    av_frame_unref(frame_);
    return {bgr, ms};
  }

  AVFormatContext* format_ = nullptr;  // the open file
  AVCodecContext* codec_ = nullptr;    // its video decoder
  AVPacket* packet_ = nullptr;         // reused per read
  AVFrame* frame_ = nullptr;           // reused per decoded frame
  SwsContext* scale_ = nullptr;        // to BGR
  int stream_ = -1;                    // the video stream's index
  bool flushed_ = false;               // end of file reached, decoder drained
};

// Any MP4, with its own timestamps.
class VideoSource : public FrameSource {
 public:
  explicit VideoSource(const fs::path& file) : decoder_(file) {}
  std::optional<SourceFrame> next() override {
    auto decoded = decoder_.next();
    if (!decoded) return std::nullopt;
    return SourceFrame{sensorNv12(decoded->first), decoded->second};
  }

 private:
  VideoDecoder decoder_;
};

// A shelfsim recording folder: frames and times from truth.json.
class RecordingSource : public FrameSource {
 public:
  explicit RecordingSource(const fs::path& folder) : folder_(folder) {
    std::ifstream in(folder / "truth.json");
    if (!in) throw Error("no truth.json in " + folder.string());
    const nlohmann::json truth = nlohmann::json::parse(in, nullptr, false);
    if (truth.is_discarded() || truth.value("format", "") != "shelfsim-recording") {
      throw Error(folder.string() + "/truth.json is no shelfsim recording");
    }
    try {
      format_ = truth.at("frames_format").get<std::string>();
      for (const nlohmann::json& frame : truth.at("frames")) {
        times_.push_back(std::llround(frame.at("t_s").get<double>() * 1000.0));
        files_.push_back(frame.value("file", ""));
      }
      if (format_ == "nv12") nv12_size_ = {truth.at("nv12").at("width").get<int>(), truth.at("nv12").at("height").get<int>()};
      if (format_ == "mp4") video_.emplace(folder / truth.at("video").get<std::string>());
    } catch (const nlohmann::json::exception& e) {
      throw Error(folder.string() + "/truth.json: " + e.what());
    }
  }

  std::optional<SourceFrame> next() override {
    if (index_ >= times_.size()) return std::nullopt;
    const size_t i = index_++;
    if (video_) {
      auto decoded = video_->next();
      if (!decoded) return std::nullopt;
      return SourceFrame{sensorNv12(decoded->first), times_[i]};
    }
    const fs::path file = folder_ / files_[i];
    if (format_ == "png") {
      const cv::Mat bgr = cv::imread(file.string(), cv::IMREAD_COLOR);
      if (bgr.empty()) throw Error("cannot read " + file.string());
      return SourceFrame{sensorNv12(bgr), times_[i]};
    }
    cv::Mat nv12(nv12_size_.height * 3 / 2, nv12_size_.width, CV_8UC1);
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(nv12.data), static_cast<std::streamsize>(nv12.total()))) {
      throw Error("cannot read " + file.string());
    }
    return SourceFrame{nv12, times_[i]};
  }


 private:
  fs::path folder_;                   // the recording
  std::string format_;                // "png", "nv12" or "mp4"
  cv::Size nv12_size_;                // landscape buffer size, nv12 only
  std::optional<VideoDecoder> video_; // mp4 only
  std::vector<int64_t> times_;        // per frame, milliseconds
  std::vector<std::string> files_;    // per frame, png and nv12 only
  size_t index_ = 0;                  // next frame
};

}  // namespace

cv::Mat sensorNv12(const cv::Mat& bgr) {
  if (bgr.rows > bgr.cols) return shelfsim::nv12FromBgr(bgr);
  cv::Mat upright;
  cv::rotate(bgr, upright, cv::ROTATE_90_CLOCKWISE);
  return shelfsim::nv12FromBgr(upright);
}

std::unique_ptr<FrameSource> openRecording(const fs::path& path) {
  if (fs::is_directory(path)) return std::make_unique<RecordingSource>(path);
  if (fs::is_regular_file(path)) return std::make_unique<VideoSource>(path);
  throw Error("no recording at " + path.string());
}

}  // namespace flow_replay
